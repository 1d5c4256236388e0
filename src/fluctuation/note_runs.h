// What a run of notes may do and what it did, shared by the walk that hands
// runs out and the changes that work them. A run goes through the notes from
// its first on and the measure marks between them, as long as the measures
// after those marks are chosen too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rcp/layout.h"

namespace swaygen {

// A run may change up to notes notes, pass up to marks measure marks between
// them and read room events from its first on.
struct RunBounds {
    std::size_t notes = 0;
    std::size_t marks = 0;
    std::size_t room = 0;
};

// The events a run went through, and the notes among them; the rest were
// measure marks.
struct RunDone {
    std::size_t events = 0;
    std::size_t notes = 0;
};

static_assert((SAME_MEASURE & 0xFE) == SAME_MEASURE && MEASURE_END == SAME_MEASURE + 1);

// SAME_MEASURE or MEASURE_END: the two codes differ only in their lowest bit.
inline bool is_measure_mark(std::uint8_t code) {
    return (code & 0xFE) == SAME_MEASURE;
}

}  // namespace swaygen
