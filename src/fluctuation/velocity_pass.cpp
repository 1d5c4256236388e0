#include "fluctuation/velocity_pass.h"

#include <algorithm>

#include "fluctuation/pass_events.h"
#include "rcp/event_layout.h"

namespace swaygen {

namespace {

DrawDivisor divisor_of(long divisor) {
    return make_draw_divisor(static_cast<std::uint32_t>(divisor));
}

// The new velocity for an amount of draw mod divisor (0 when the mode has no
// draw), clamped to 0..127.
std::uint8_t velocity_after(std::uint8_t velocity, const VelocityChange& change, std::uint32_t amount) {
    const long signed_amount = change.subtract ? -static_cast<long>(amount) : static_cast<long>(amount);
    return static_cast<std::uint8_t>(std::clamp(velocity + change.offset + signed_amount, 0L, MAX_VELOCITY));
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
    const std::uint32_t amount = change.draws ? draw_remainder(next_random(random), change.divisor) : 0;
    return velocity_after(velocity, change, amount);
}

std::uint8_t fluctuate_velocity(std::uint8_t velocity, const Settings& settings, RandomSource& random) {
    return apply_velocity_change(velocity, make_velocity_change(settings), random);
}

// The RCP layout's pass; the G36 layout's is made in g36_passes.cpp.
template void velocity_pass_events<RcpEventLayout>(std::uint8_t*, std::size_t, const Settings&, DrawSource&);

void velocity_pass(TrackBuffer& track, const Settings& settings, DrawSource& draws) {
    velocity_pass_events<RcpEventLayout>(track.events.data(), track.event_byte_count, settings, draws);
}

void velocity_pass(TrackBuffer& track, const Settings& settings, RandomSource& random) {
    draw_from_generator(random, [&](DrawSource& draws) { velocity_pass(track, settings, draws); });
}

}  // namespace swaygen
