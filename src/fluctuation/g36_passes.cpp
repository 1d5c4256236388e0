// The passes over G36 events: the one walk and the one pair of note changes
// instantiated for the G36 layout, apart from the RCP layout's.
#include "fluctuation/pass_events.h"
#include "rcp/event_layout.h"

namespace swaygen {

template NoteTiming change_timing<G36EventLayout>(std::uint32_t, std::uint32_t, long, long);
template void step_pass_events<G36EventLayout>(std::uint8_t*, std::size_t, const Settings&, DrawSource&);
template void velocity_pass_events<G36EventLayout>(std::uint8_t*, std::size_t, const Settings&, DrawSource&);

void step_pass(G36TrackBuffer& track, const Settings& settings, DrawSource& draws) {
    step_pass_events<G36EventLayout>(track.events.data(), track.event_byte_count, settings, draws);
}

void step_pass(G36TrackBuffer& track, const Settings& settings, RandomSource& random) {
    draw_from_generator(random, [&](DrawSource& draws) { step_pass(track, settings, draws); });
}

void velocity_pass(G36TrackBuffer& track, const Settings& settings, DrawSource& draws) {
    velocity_pass_events<G36EventLayout>(track.events.data(), track.event_byte_count, settings, draws);
}

void velocity_pass(G36TrackBuffer& track, const Settings& settings, RandomSource& random) {
    draw_from_generator(random, [&](DrawSource& draws) { velocity_pass(track, settings, draws); });
}

}  // namespace swaygen
