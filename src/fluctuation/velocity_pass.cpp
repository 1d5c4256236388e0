#include "fluctuation/velocity_pass.h"

#include <algorithm>

#include "fluctuation/event_walk.h"

namespace swaygen {

namespace {

constexpr long MAX_VELOCITY = 127;

DrawDivisor divisor_of(long divisor) {
    return make_draw_divisor(static_cast<std::uint32_t>(divisor));
}

}  // namespace

VelocityChange make_velocity_change(const Settings& settings) {
    const long n = settings.velocity_amount;
    if (settings.fixed_velocity) {
        return VelocityChange{false, n, false, DrawDivisor{}};
    }
    if (!settings.symmetric_velocity) {
        // 0..n: up by 0..n, or down by 0..|n| for a negative n.
        return n >= 0 ? VelocityChange{true, 0, false, divisor_of(n + 1)}
                      : VelocityChange{true, 0, true, divisor_of(1 - n)};
    }
    // -n..+n whatever the sign of n.
    return n >= 0 ? VelocityChange{true, -n, false, divisor_of(2 * n + 1)}
                  : VelocityChange{true, n, false, divisor_of(1 - 2 * n)};
}

std::uint8_t apply_velocity_change(std::uint8_t velocity, const VelocityChange& change, RandomSource& random) {
    long w = velocity + change.offset;
    if (change.draws) {
        const auto amount = static_cast<long>(draw_remainder(next_random(random), change.divisor));
        w += change.subtract ? -amount : amount;
    }
    return static_cast<std::uint8_t>(std::clamp(w, 0L, MAX_VELOCITY));
}

std::uint8_t fluctuate_velocity(std::uint8_t velocity, const Settings& settings, RandomSource& random) {
    return apply_velocity_change(velocity, make_velocity_change(settings), random);
}

void velocity_pass(TrackBuffer& track, const Settings& settings, RandomSource& random) {
    const VelocityChange change = make_velocity_change(settings);
    walk_track(track, settings, random,
               [&](Event& note, RandomSource& draws) { note.velocity = apply_velocity_change(note.velocity, change, draws); });
}

}  // namespace swaygen
