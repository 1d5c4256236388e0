// The bodies of the note changes and of both passes, written once for any
// event layout (rcp/event_layout.h). Each layout is instantiated in a source
// file of its own (step_pass.cpp and velocity_pass.cpp for RCP, g36_passes.cpp
// for G36), so that one layout's code never changes how the compiler inlines
// the walk for the other.
//
// Both passes work in three stages over each run of the walk (event_walk.h):
// the walk gathers the touched notes and their amounts, taking the draws in
// sequence order; the per-note work is then done for the run's notes together,
// in loops of independent lanes that the compiler vectorises; and only what
// one note hands to the next (the step pass's drift) is followed note by note.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fluctuation/draw_source.h"
#include "fluctuation/event_walk.h"
#include "fluctuation/step_pass.h"
#include "fluctuation/velocity_pass.h"
#include "fluctuation/settings.h"

namespace swaygen {

inline constexpr long MAX_VELOCITY = 127;

// The most notes one run of the walk touches: a run has room for two draws
// per event.
inline constexpr std::size_t MAX_RUN_NOTES = DRAW_BLOCK / DRAWS_PER_EVENT;

// The touched notes of one run, in track order: each note's event and the
// amount of its draw.
struct GatheredNotes {
    std::array<std::uint8_t*, MAX_RUN_NOTES> event{};
    std::array<std::int32_t, MAX_RUN_NOTES> amount{};
    std::size_t count = 0;
};

// Keeps a note when touched: it is always written into the next place, which
// the count then takes or leaves to the next note, so that a lost rate draw
// costs no jump.
inline void gather_note(GatheredNotes& notes, std::uint8_t* event, const DrawCursor& cursor, bool touched) {
    notes.event[notes.count] = event;
    notes.amount[notes.count] = note_amount(cursor);
    notes.count += touched ? 1 : 0;
}

// What a note's change would be in each direction, for a draw of 0..|S|: the
// change to its step if it is shortened (the drift at or above 0) and if it
// is lengthened (the drift below 0), each 0 where the new step would leave
// 1..max_step, and the gate after each. The gate moves with the step where
// the note sounded into the next event or now would, clamped to 0..max_gate.
// Worked in lanes of T: 16 bits hold every value of an RCP note (steps and
// gates up to 255, draws up to 32767, and no sum beyond them), so eight notes
// fit a 128-bit vector; a G36 note needs 32.
template <typename T>
struct BothTimings {
    T shortened = 0;
    T lengthened = 0;
    T gate_shortened = 0;
    T gate_lengthened = 0;
};

template <typename Layout>
using TimingLane = std::conditional_t<Layout::STEP_WIDTH == 1 && Layout::GATE_WIDTH == 1, std::int16_t, std::int32_t>;

template <typename Layout, typename T>
BothTimings<T> both_timings(T s, T g, T draw) {
    // A shortened step stays at 1 or more while the draw is below it; a
    // lengthened one must not pass MAX_STEP. With a draw of 0 both are 0, and
    // the clamps leave the gate as it is.
    const T none = 0;
    const T shortened = draw < s ? static_cast<T>(-draw) : none;
    const T lengthened = draw <= static_cast<T>(Layout::MAX_STEP - s) ? draw : none;
    // Shortened, the new step is the smaller one; lengthened, the old one.
    // Each sum is narrowed back to T, which it fits, so that the compiler
    // keeps every lane at the width of T.
    const bool overlaps_shortened = static_cast<T>(s + shortened) < g;
    const bool overlaps_lengthened = s < g;
    const T gate_shortened = std::max(static_cast<T>(g + shortened), none);
    const T gate_lengthened = std::min(static_cast<T>(g + lengthened), static_cast<T>(Layout::MAX_GATE));
    return BothTimings<T>{shortened, lengthened, overlaps_shortened ? gate_shortened : g,
                          overlaps_lengthened ? gate_lengthened : g};
}

template <typename Layout>
NoteTiming change_timing(std::uint32_t step, std::uint32_t gate, long drift, long draw) {
    const BothTimings<std::int32_t> both = both_timings<Layout>(
        static_cast<std::int32_t>(step), static_cast<std::int32_t>(gate), static_cast<std::int32_t>(draw));
    const bool shorten = drift >= 0;
    const std::int32_t d = shorten ? both.shortened : both.lengthened;
    return NoteTiming{static_cast<std::uint32_t>(static_cast<std::int32_t>(step) + d),
                      static_cast<std::uint32_t>(shorten ? both.gate_shortened : both.gate_lengthened), drift + d};
}

// A run's notes as the step pass changes them: their steps, gates and draws
// as gathered; then for each note its change, step and gate if shortened, and
// what lengthening adds to each of them instead.
template <typename Layout>
struct RunTimings {
    using Lane = TimingLane<Layout>;
    using Lanes = std::array<Lane, MAX_RUN_NOTES>;
    Lanes step{};
    Lanes gate{};
    Lanes draw{};
    Lanes shortened{};
    Lanes more{};
    Lanes step_shortened{};
    Lanes gate_shortened{};
    Lanes gate_more{};
};

// Keeps a note's step, gate and draw, and the note when touched: everything
// is always written into the next place, which the count then takes or
// leaves to the next note, so that a lost rate draw costs no jump.
template <typename Layout>
void gather_timing(GatheredNotes& notes, RunTimings<Layout>& run, std::uint8_t* event, const DrawCursor& cursor,
                   bool touched) {
    using Lane = TimingLane<Layout>;
    run.step[notes.count] = static_cast<Lane>(Layout::load_step(event));
    run.gate[notes.count] = static_cast<Lane>(Layout::load_gate(event));
    run.draw[notes.count] = static_cast<Lane>(note_amount(cursor));
    notes.event[notes.count] = event;
    notes.count += touched ? 1 : 0;
}

// Both changes of every gathered note: no note depends on another, and no
// branch on the draws.
template <typename Layout>
void work_out_timings(const GatheredNotes& notes, RunTimings<Layout>& run) {
    using Lane = TimingLane<Layout>;
    const std::size_t count = notes.count;
    for (std::size_t j = 0; j < count; ++j) {
        const BothTimings<Lane> both = both_timings<Layout>(run.step[j], run.gate[j], run.draw[j]);
        run.shortened[j] = both.shortened;
        run.more[j] = static_cast<Lane>(both.lengthened - both.shortened);
        run.step_shortened[j] = static_cast<Lane>(run.step[j] + both.shortened);
        run.gate_shortened[j] = both.gate_shortened;
        run.gate_more[j] = static_cast<Lane>(both.gate_lengthened - both.gate_shortened);
    }
}

// The drift from note to note, which is all that waits for the note before,
// and the stores. A negative drift's sign, spread over all bits, picks what
// lengthening adds: the chain from one drift to the next is a shift, an and
// and an add, with no jump for the processor to mispredict. Gives back the
// drift after the run, which stays within -|S|..|S| - 1.
template <typename Layout>
std::int32_t follow_drift(const GatheredNotes& notes, const RunTimings<Layout>& run, std::int32_t drift) {
    const std::size_t count = notes.count;
    for (std::size_t j = 0; j < count; ++j) {
        const std::int32_t lengthen = all_ones_if_negative(drift);
        const std::int32_t added = run.more[j] & lengthen;
        // The shortened change is added alongside the mask, so that it adds
        // no step to the chain.
        const std::int32_t shortened_drift = drift + run.shortened[j];
        drift = shortened_drift + added;
        Layout::store_step(notes.event[j], static_cast<std::uint32_t>(run.step_shortened[j] + added));
        Layout::store_gate(notes.event[j], static_cast<std::uint32_t>(run.gate_shortened[j] + (run.gate_more[j] & lengthen)));
    }
    return drift;
}

template <typename Layout>
void step_pass_events(std::uint8_t* events, std::size_t byte_count, const Settings& settings, DrawSource& draws) {
    struct Change {
        GatheredNotes notes;
        RunTimings<Layout> run;
        std::int32_t drift = 0;
        void operator()(std::uint8_t* event, DrawCursor& cursor, bool touched) {
            gather_timing<Layout>(notes, run, event, cursor, touched);
        }
        void end_run() {
            work_out_timings<Layout>(notes, run);
            drift = follow_drift<Layout>(notes, run, drift);
            notes.count = 0;
        }
    };
    const long range = step_draw_range(settings.step_amount);
    Change change;
    walk_events<Layout>(events, byte_count, settings, draws, AmountRule{static_cast<std::uint32_t>(range + 1)}, change);
}

// A run's velocities as gathered with their amounts, in 16-bit lanes.
struct RunVelocities {
    std::array<std::int16_t, MAX_RUN_NOTES> velocity{};
    std::array<std::int16_t, MAX_RUN_NOTES> amount{};
};

// Keeps a note's velocity and amount, and the note when touched, as
// gather_timing does.
template <typename Layout>
void gather_velocity(GatheredNotes& notes, RunVelocities& run, std::uint8_t* event, const DrawCursor& cursor,
                     bool touched) {
    run.velocity[notes.count] = event[Layout::VELOCITY];
    run.amount[notes.count] = static_cast<std::int16_t>(note_amount(cursor));
    notes.event[notes.count] = event;
    notes.count += touched ? 1 : 0;
}

// A run's velocities moved and clamped, eight notes to a 128-bit vector (no
// note depends on another), then stored. An amount beyond -255..255 moves
// every velocity to the same end as the bound does, and the bound keeps the
// sum within 16 bits.
template <typename Layout>
void change_velocities(const GatheredNotes& notes, RunVelocities& run) {
    constexpr std::int16_t BOUND = 255;
    const std::size_t count = notes.count;
    for (std::size_t j = 0; j < count; ++j) {
        const std::int16_t amount = std::clamp(run.amount[j], static_cast<std::int16_t>(-BOUND), BOUND);
        run.velocity[j] = std::clamp(static_cast<std::int16_t>(run.velocity[j] + amount), std::int16_t{0},
                                     static_cast<std::int16_t>(MAX_VELOCITY));
    }
    for (std::size_t j = 0; j < count; ++j) {
        notes.event[j][Layout::VELOCITY] = static_cast<std::uint8_t>(run.velocity[j]);
    }
}

template <typename Layout>
void velocity_pass_events(std::uint8_t* events, std::size_t byte_count, const Settings& settings, DrawSource& draws) {
    struct Change {
        GatheredNotes notes;
        RunVelocities run;
        void operator()(std::uint8_t* event, DrawCursor& cursor, bool touched) {
            gather_velocity<Layout>(notes, run, event, cursor, touched);
        }
        void end_run() {
            change_velocities<Layout>(notes, run);
            notes.count = 0;
        }
    };
    const VelocityChange change = make_velocity_change(settings);
    // The fixed mode's divisor is 1: its amount is the offset, and it takes no draw.
    const AmountRule rule{change.divisor.divisor, change.subtract, static_cast<std::int16_t>(change.offset), change.draws};
    Change gathered;
    walk_events<Layout>(events, byte_count, settings, draws, rule, gathered);
}

}  // namespace swaygen
