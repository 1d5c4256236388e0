/*
 * Ties the step pass to RCP tracks: both step_pass overloads end in the one pass template, run
 * over the track's event bytes, and the overload taking a RandomSource first has its numbers
 * wrapped as a DrawSource.
 */
#include "fluctuation/step_pass.h"

#include "fluctuation/pass_events.h"
#include "rcp/event_layout.h"

namespace swaygen {

// The RCP layout's passes; the G36 layout's are made in g36_passes.cpp.
template NoteTiming change_timing<RcpEventLayout>(std::uint32_t, std::uint32_t, long, long);

StepChange change_step(std::uint8_t step, std::uint8_t gate, long drift, long draw) {
    const NoteTiming timing = change_timing<RcpEventLayout>(step, gate, drift, draw);
    return StepChange{static_cast<std::uint8_t>(timing.step), static_cast<std::uint8_t>(timing.gate), timing.drift};
}

// Widened to long before the sign is dropped, so that -32768 gives 32768, which an int16_t could
// not hold.
long step_draw_range(std::int16_t step_amount) {
    const long amount = step_amount;
    return amount < 0 ? -amount : amount;
}

template void step_pass_events<RcpEventLayout>(std::uint8_t*, std::size_t, const Settings&, DrawSource&);

void step_pass(TrackBuffer& track, const Settings& settings, DrawSource& draws) {
    step_pass_events<RcpEventLayout>(track.events.data(), track.event_byte_count, settings, draws);
}

void step_pass(TrackBuffer& track, const Settings& settings, RandomSource& random) {
    draw_from_generator(random, [&](DrawSource& draws) { step_pass(track, settings, draws); });
}

}  // namespace swaygen
