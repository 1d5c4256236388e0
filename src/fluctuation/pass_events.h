// The bodies of the note changes and of both passes, written once for any
// event layout (rcp/event_layout.h). Each layout is instantiated in a source
// file of its own (step_pass.cpp and velocity_pass.cpp for RCP, g36_passes.cpp
// for G36), so that one layout's code never changes how the compiler inlines
// the walk for the other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fluctuation/draw_source.h"
#include "fluctuation/event_walk.h"
#include "fluctuation/step_pass.h"
#include "fluctuation/velocity_pass.h"
#include "fluctuation/settings.h"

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
    const long moved_gate = std::clamp(g + d, 0L, static_cast<long>(Layout::MAX_GATE));
    return NoteTiming{static_cast<std::uint32_t>(new_step), static_cast<std::uint32_t>(choose(overlaps, moved_gate, g)),
                      drift + d};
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
    };
    const long range = step_draw_range(settings.step_amount);
    walk_events<Layout>(events, byte_count, settings, draws, AmountRule{static_cast<std::uint32_t>(range + 1)}, Change{});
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

}  // namespace swaygen
