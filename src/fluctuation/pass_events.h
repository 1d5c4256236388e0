// The bodies of the note changes and of both passes, written once for any
// event layout (rcp/event_layout.h). Each layout is instantiated in a source
// file of its own (step_pass.cpp and velocity_pass.cpp for RCP, g36_passes.cpp
// for G36), so that one layout's code never changes how the compiler inlines
// the walk for the other.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fluctuation/draw_source.h"
#include "fluctuation/event_walk.h"
#include "fluctuation/note_runs.h"
#include "fluctuation/rcp_runs_sse2.h"
#include "fluctuation/rcp_step_runs_avx2.h"
#include "fluctuation/rcp_velocity_runs.h"
#include "fluctuation/settled_steps.h"
#include "fluctuation/step_pass.h"
#include "fluctuation/velocity_pass.h"
#include "fluctuation/settings.h"
#include "rcp/event_layout.h"

namespace swaygen {

inline constexpr long MAX_VELOCITY = 127;

template <typename Layout>
NoteTiming change_timing(std::uint32_t step, std::uint32_t gate, long drift, long draw) {
    const auto s = static_cast<long>(step);
    const auto g = static_cast<long>(gate);
    // For a draw of 0 either direction leaves the step as it is; otherwise a
    // shortened step stays at 1 or more while the draw is below it, and a
    // lengthened one stays above 0 and must not pass MAX_STEP. Both are worked
    // out ahead, so that only the last select waits for the drift of the note
    // before.
    const long shortened = -(draw & all_ones_if_negative(draw - s));
    const long lengthened = draw & all_ones_if_negative(s + draw - (Layout::MAX_STEP + 1));
    const long d = choose(drift >= 0, shortened, lengthened);
    const long new_step = s + d;
    // The gate moves with the step where the note sounded into the next event
    // or now would; with d = 0 the clamp leaves it as it is.
    const bool overlaps = std::min(s, new_step) < g;
    // A moved gate stays above 0: a note that sounded still sounds.
    const long moved_gate = std::clamp(g + d, 1L, static_cast<long>(Layout::MAX_GATE));
    return NoteTiming{static_cast<std::uint32_t>(new_step), static_cast<std::uint32_t>(choose(overlaps, moved_gate, g)),
                      drift + d};
}

// Goes through a run note by note, for any layout: from first on, the notes
// and up to bounds.marks measure marks between them, up to the first other
// event, the first mark past those, bounds.notes notes or bounds.room
// events; note(event, j) changes the j-th note.
template <typename Layout, typename Note>
RunDone walk_run_portable(std::uint8_t* first, const RunBounds& bounds, Note&& note) {
    RunDone done;
    std::size_t marks_left = bounds.marks;
    while (done.notes < bounds.notes && done.events < bounds.room) {
        std::uint8_t* event = first + done.events * Layout::SIZE;
        const std::uint8_t code = event[Layout::CODE];
        if (code < NOTE_LIMIT) {
            note(event, done.notes);
            ++done.notes;
        } else if (is_measure_mark(code) && marks_left > 0) {
            --marks_left;
        } else {
            break;
        }
        ++done.events;
    }
    return done;
}

// The step change of a run, the j-th note changed by amounts[j] at the drift
// the note before it leaves: note by note, for any layout.
template <typename Layout>
RunDone step_run_portable(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts, long& drift) {
    long d = drift;
    const RunDone done = walk_run_portable<Layout>(first, bounds, [&d, amounts](std::uint8_t* event, std::size_t j) {
        const NoteTiming timing = change_timing<Layout>(Layout::load_step(event), Layout::load_gate(event), d, amounts[j]);
        Layout::store_step(event, timing.step);
        Layout::store_gate(event, timing.gate);
        d = timing.drift;
    });
    drift = d;
    return done;
}

// The velocity change of a run, the j-th note moved by amounts[j] and
// clamped to 0..MAX_VELOCITY: note by note, for any layout.
template <typename Layout>
RunDone velocity_run_portable(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts) {
    return walk_run_portable<Layout>(first, bounds, [amounts](std::uint8_t* event, std::size_t j) {
        std::uint8_t& velocity = event[Layout::VELOCITY];
        velocity = static_cast<std::uint8_t>(std::clamp(velocity + std::int32_t{amounts[j]}, 0, static_cast<std::int32_t>(MAX_VELOCITY)));
    });
}

// The ways of working an RCP run eight events at a time that a build may
// have: which one a run takes is asked once (step_lanes, velocity_lanes).
enum class RunLanes { Sse2, Avx2 };

// The step run's lanes, the widest the processor has (AVX2 is not built for
// every target the velocity run's is).
inline RunLanes step_lanes() {
#if SWAYGEN_RCP_STEP_IN_AVX2
    if (step_runs_in_avx2()) {
        return RunLanes::Avx2;
    }
#endif
    return RunLanes::Sse2;
}

// An RCP step run in the given lanes, eight events at a time; events that no
// whole group covers (near the track's end) go one by one. Avx2 only where
// the processor has it; a build without SSE2 goes note by note.
inline RunDone rcp_step_run_in(RunLanes lanes, std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts,
                               long& drift) {
#if SWAYGEN_RCP_RUNS_IN_SSE2
    auto d = static_cast<std::int32_t>(drift);
#if SWAYGEN_RCP_STEP_IN_AVX2
    const RunDone done = lanes == RunLanes::Avx2 ? rcp_step_groups_avx2(first, bounds, amounts, d)
                                                  : rcp_step_groups(first, bounds, amounts, d);
#else
    static_cast<void>(lanes);
    const RunDone done = rcp_step_groups(first, bounds, amounts, d);
#endif
    drift = d;
    return joined(done, step_run_portable<RcpEventLayout>(first + done.events * RcpEventLayout::SIZE, bounds_after(bounds, done),
                                                          amounts + done.notes, drift));
#else
    static_cast<void>(lanes);
    return step_run_portable<RcpEventLayout>(first, bounds, amounts, drift);
#endif
}

// The step run, for RCP in the widest lanes the processor has, eight events
// at a time.
template <typename Layout>
RunDone step_run(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts, long& drift) {
#if SWAYGEN_RCP_RUNS_IN_SSE2
    if constexpr (std::is_same_v<Layout, RcpEventLayout>) {
        return rcp_step_run_in(step_lanes(), first, bounds, amounts, drift);
    }
#endif
    return step_run_portable<Layout>(first, bounds, amounts, drift);
}

// The velocity run's lanes, the widest the processor has.
inline RunLanes velocity_lanes() {
#if SWAYGEN_RCP_VELOCITY_IN_AVX2
    if (processor_has_avx2()) {
        return RunLanes::Avx2;
    }
#endif
    return RunLanes::Sse2;
}

// An RCP velocity run in the given lanes, eight events at a time; events that
// no whole group covers (near the track's end) go one by one. Avx2 only where
// the processor has it; a build without SSE2 goes note by note.
inline RunDone rcp_velocity_run_in(RunLanes lanes, std::uint8_t* first, const RunBounds& bounds,
                                   const std::int16_t* amounts) {
#if SWAYGEN_RCP_RUNS_IN_SSE2
#if SWAYGEN_RCP_VELOCITY_IN_AVX2
    const RunDone done = lanes == RunLanes::Avx2 ? rcp_velocity_groups_avx2(first, bounds, amounts)
                                                      : rcp_velocity_groups(first, bounds, amounts);
#else
    static_cast<void>(lanes);
    const RunDone done = rcp_velocity_groups(first, bounds, amounts);
#endif
    return joined(done, velocity_run_portable<RcpEventLayout>(first + done.events * RcpEventLayout::SIZE,
                                                              bounds_after(bounds, done), amounts + done.notes));
#else
    static_cast<void>(lanes);
    return velocity_run_portable<RcpEventLayout>(first, bounds, amounts);
#endif
}

// The velocity run, for RCP in the widest lanes the processor has, eight
// events at a time.
template <typename Layout>
RunDone velocity_run(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts) {
#if SWAYGEN_RCP_RUNS_IN_SSE2
    if constexpr (std::is_same_v<Layout, RcpEventLayout>) {
        return rcp_velocity_run_in(velocity_lanes(), first, bounds, amounts);
    }
#endif
    return velocity_run_portable<Layout>(first, bounds, amounts);
}

template <typename Layout>
void step_pass_events(std::uint8_t* events, std::size_t byte_count, const Settings& settings, DrawSource& draws) {
    struct Change {
        long drift = 0;
        void operator()(std::uint8_t* event, DrawCursor& cursor, bool touched) {
            // An untouched event changes by a draw of 0, which leaves it as it is.
            const long draw = choose(touched, static_cast<long>(note_amount(cursor)), 0L);
            const NoteTiming timing = change_timing<Layout>(Layout::load_step(event), Layout::load_gate(event), drift, draw);
            Layout::store_step(event, timing.step);
            Layout::store_gate(event, timing.gate);
            drift = timing.drift;
        }
        RunDone run(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts) {
            return step_run<Layout>(first, bounds, amounts, drift);
        }
    };
    const long range = step_draw_range(settings.step_amount);
    const AmountRule rule{static_cast<std::uint32_t>(range + 1)};
    const std::size_t count = byte_count / Layout::SIZE;
    if (!needs_settling<Layout>(events, count)) {
        walk_events<Layout>(events, byte_count, settings, draws, rule, Change{});
        return;
    }
    SyncEvents sync;
    find_sync_events<Layout>(events, count, sync);
    SettlingSteps<Layout> steps(events, sync, range);
    walk_events<Layout>(events, byte_count, settings, draws, rule, SettlingChange<Layout>{&steps});
    steps.finish();
}

template <typename Layout>
void velocity_pass_events(std::uint8_t* events, std::size_t byte_count, const Settings& settings, DrawSource& draws) {
    const VelocityChange change = make_velocity_change(settings);
    // The fixed mode's divisor is 1: its amount is the offset, and it takes no draw.
    const AmountRule rule{change.divisor.divisor, change.subtract, static_cast<std::int16_t>(change.offset), change.draws};
    struct Change {
        void operator()(std::uint8_t* event, DrawCursor& cursor, bool touched) const {
            const std::int32_t velocity = event[Layout::VELOCITY];
            const std::int32_t moved = std::clamp(velocity + note_amount(cursor), 0, static_cast<std::int32_t>(MAX_VELOCITY));
            event[Layout::VELOCITY] = static_cast<std::uint8_t>(choose(touched, moved, velocity));
        }
        RunDone run(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts) const {
            return velocity_run<Layout>(first, bounds, amounts);
        }
    };
    walk_events<Layout>(events, byte_count, settings, draws, rule, Change{});
}

}  // namespace swaygen
