// Step-time fluctuation: each touched note's step is lengthened or shortened
// by a random amount in the direction that works against the drift (the sum
// of all changes so far in the track); the gate of every note sounding across
// the moved boundary follows. At loop marks and stored measures the drift is
// settled to 0, so that every repeated part plays as it did.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fluctuation/draw_source.h"
#include "fluctuation/random_source.h"
#include "rcp/layout.h"
#include "fluctuation/settings.h"

namespace swaygen {

struct StepChange {
    std::uint8_t step = 0;
    std::uint8_t gate = 0;
    long drift = 0;
};

// One note's step and gate in the width of its layout, and the drift after it.
struct NoteTiming {
    std::uint32_t step = 0;
    std::uint32_t gate = 0;
    long drift = 0;
};

// Applies an amount draw (0..|S|) to one note at the given drift. A step that
// would leave 1..Layout::MAX_STEP leaves the note and the drift as they are; a
// moved gate (above 0 before) is clamped to 1..Layout::MAX_GATE. Worked out without branches.
template <typename Layout>
NoteTiming change_timing(std::uint32_t step, std::uint32_t gate, long drift, long draw);

// change_timing for an RCP note.
StepChange change_step(std::uint8_t step, std::uint8_t gate, long drift, long draw);

// The draw's range: a negative amount works as its magnitude.
long step_draw_range(std::int16_t step_amount);

// The pass over byte_count event bytes of the given layout, taking its draws
// from draws.
template <typename Layout>
void step_pass_events(std::uint8_t* events, std::size_t byte_count, const Settings& settings, DrawSource& draws);

void step_pass(TrackBuffer& track, const Settings& settings, DrawSource& draws);
void step_pass(TrackBuffer& track, const Settings& settings, RandomSource& random);
void step_pass(G36TrackBuffer& track, const Settings& settings, DrawSource& draws);
void step_pass(G36TrackBuffer& track, const Settings& settings, RandomSource& random);

}  // namespace swaygen
