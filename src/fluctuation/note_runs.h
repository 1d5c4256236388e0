// What a run of notes may do and what it did, shared by the walk that hands
// runs out and the changes that work them. A run goes through the notes from
// its first on and the measure marks between them, as long as the measures
// after those marks are chosen too.
#pragma once

#include <algorithm>
#include <bit>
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

// What is left of a run's bounds after part of it is done.
inline RunBounds bounds_after(const RunBounds& bounds, const RunDone& done) {
    return RunBounds{bounds.notes - done.notes, bounds.marks - (done.events - done.notes), bounds.room - done.events};
}

// Two parts of one run, one after the other.
inline RunDone joined(const RunDone& first, const RunDone& second) {
    return RunDone{first.events + second.events, first.notes + second.notes};
}

// Where a run worked eight events at a time ends its whole groups: eight
// events may be read from before events, and eight notes are left from
// before amounts; notes is past the run's last note. Pointers copied out of
// the bounds, so that stores into the events cannot make a loop read them
// again.
struct GroupEnds {
    const std::uint8_t* events;
    const std::int16_t* notes;
    const std::int16_t* amounts;
};

inline GroupEnds group_ends(const std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts) {
    const std::int16_t* const notes = amounts + bounds.notes;
    return GroupEnds{first + (bounds.room - std::min<std::size_t>(bounds.room, 7)) * EVENT_SIZE, notes,
                     notes - std::min<std::size_t>(bounds.notes, 7)};
}

// The groups of eight events that the events and the amounts last for from
// the given places on, whatever marks they hold (a group takes up to eight
// amounts).
inline std::ptrdiff_t groups_left(const GroupEnds& ends, const std::uint8_t* events, const std::int16_t* amounts) {
    constexpr std::ptrdiff_t GROUP_BYTES = 8 * EVENT_SIZE;
    const std::ptrdiff_t by_events = (ends.events - events + GROUP_BYTES - 1) / GROUP_BYTES;
    const std::ptrdiff_t by_amounts = (ends.amounts - amounts + 7) / 8;
    return std::max<std::ptrdiff_t>(0, std::min(by_events, by_amounts));
}

static_assert((SAME_MEASURE & 0xFE) == SAME_MEASURE && MEASURE_END == SAME_MEASURE + 1);

// SAME_MEASURE or MEASURE_END: the two codes differ only in their lowest bit.
inline bool is_measure_mark(std::uint8_t code) {
    return (code & 0xFE) == SAME_MEASURE;
}

// Eight events' codes as bits: bit k of commands set where event k is not a
// note (its code's top bit), of marks where it is a measure mark.
struct EightCodes {
    unsigned commands;
    unsigned marks;
};

// The part of eight events a run works at once: its events, the notes among
// them, the lane of its one measure mark (8 for none), and whether the run
// ends after it.
struct GroupSpan {
    unsigned events;
    unsigned notes;
    unsigned mark;
    bool ends;
};

// The span from eight events' codes, with notes_left notes (at least one)
// and marks_left marks still open to the run. Another command ends the run,
// and so does a mark where no more may be passed; a second mark ends the
// span, to be the first of the next.
inline GroupSpan group_span(EightCodes codes, std::size_t notes_left, std::size_t marks_left) {
    const unsigned passable = marks_left > 0 ? codes.marks : 0u;
    const unsigned run_ends = codes.commands & ~passable;
    const auto events = static_cast<unsigned>(std::countr_zero(run_ends | (passable & (passable - 1)) | 0x100u));
    const auto first_mark = static_cast<unsigned>(std::countr_zero(passable | 0x100u));
    GroupSpan span{events, events, 8, ((run_ends >> events) & 1u) != 0};
    if (first_mark < events) {
        span.mark = first_mark;
        span.notes = events - 1;
    }
    if (span.notes >= notes_left) {
        // The run's last note: the span ends right after it.
        span.notes = static_cast<unsigned>(notes_left);
        span.events = span.mark < span.notes ? span.notes + 1 : span.notes;
        span.mark = span.mark < span.events ? span.mark : 8u;
        span.ends = true;
    }
    return span;
}

}  // namespace swaygen
