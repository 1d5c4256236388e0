#include "fluctuation/velocity_pass.h"

#include <algorithm>

#include "fluctuation/event_walk.h"
#include "rcp/event_layout.h"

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

std::uint8_t velocity_after(std::uint8_t velocity, const VelocityChange& change, std::uint32_t amount) {
    const long signed_amount = change.subtract ? -static_cast<long>(amount) : static_cast<long>(amount);
    return static_cast<std::uint8_t>(std::clamp(velocity + change.offset + signed_amount, 0L, MAX_VELOCITY));
}

std::uint8_t apply_velocity_change(std::uint8_t velocity, const VelocityChange& change, RandomSource& random) {
    const std::uint32_t amount = change.draws ? draw_remainder(next_random(random), change.divisor) : 0;
    return velocity_after(velocity, change, amount);
}

std::uint8_t fluctuate_velocity(std::uint8_t velocity, const Settings& settings, RandomSource& random) {
    return apply_velocity_change(velocity, make_velocity_change(settings), random);
}

template <typename Layout>
void velocity_pass_events(std::uint8_t* events, std::size_t byte_count, const Settings& settings, DrawSource& draws) {
    const VelocityChange change = make_velocity_change(settings);
    // The fixed mode's divisor is 1: its amount is the offset, and it takes no draw.
    const AmountRule rule{change.divisor.divisor, change.subtract, static_cast<std::int16_t>(change.offset), change.draws};
    walk_events<Layout>(events, byte_count, settings, draws, rule, [](std::uint8_t* event, DrawCursor& cursor, bool touched) {
        const std::int32_t velocity = event[Layout::VELOCITY];
        const std::int32_t moved = std::clamp(velocity + note_amount(cursor), 0, static_cast<std::int32_t>(MAX_VELOCITY));
        event[Layout::VELOCITY] = static_cast<std::uint8_t>(choose(touched, moved, velocity));
    });
}

template void velocity_pass_events<RcpEventLayout>(std::uint8_t*, std::size_t, const Settings&, DrawSource&);

void velocity_pass(TrackBuffer& track, const Settings& settings, DrawSource& draws) {
    velocity_pass_events<RcpEventLayout>(track.events.data(), track.event_byte_count, settings, draws);
}

void velocity_pass(TrackBuffer& track, const Settings& settings, RandomSource& random) {
    draw_from_generator(random, [&](DrawSource& draws) { velocity_pass(track, settings, draws); });
}

}  // namespace swaygen
