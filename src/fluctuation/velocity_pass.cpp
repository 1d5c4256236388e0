#include "fluctuation/velocity_pass.h"

#include <algorithm>

#include "fluctuation/event_walk.h"

namespace swaygen {

namespace {

constexpr long MAX_VELOCITY = 127;

}  // namespace

std::uint8_t fluctuate_velocity(std::uint8_t velocity, const Settings& settings, RandomSource& random) {
    const long v = velocity;
    const long n = settings.velocity_amount;
    long w = 0;
    if (settings.fixed_velocity) {
        w = v + n;
    } else {
        const long r = next_random(random);
        if (!settings.symmetric_velocity) {
            w = n >= 0 ? v + r % (n + 1) : v - r % (1 - n);
        } else {
            w = n >= 0 ? v - n + r % (2 * n + 1) : v + n + r % (1 - 2 * n);
        }
    }
    return static_cast<std::uint8_t>(std::clamp(w, 0L, MAX_VELOCITY));
}

void velocity_pass(TrackBuffer& track, const Settings& settings, RandomSource& random) {
    walk_track(track, settings, random,
               [&](Event& note) { note.velocity = fluctuate_velocity(note.velocity, settings, random); });
}

}  // namespace swaygen
