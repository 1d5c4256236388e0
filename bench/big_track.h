// The event bytes of full tracks (49152 bytes, the most a track can hold),
// closed by TRACK_END: one of notes of varied steps, gates and velocities,
// chords among them, with a MEASURE_END after every 15 notes; and one shaped
// like real songs, of chords in loops and stored measures played again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rcp/layout.h"

namespace swaygen::bench {

inline std::vector<std::uint8_t> full_track_events() {
    constexpr std::uint8_t STEPS[] = {48, 24, 24, 0, 0, 96, 12, 12, 24, 36, 12, 48, 1, 250, 24};
    constexpr std::size_t MEASURE_LENGTH = 16;  // events per measure, MEASURE_END included
    std::vector<std::uint8_t> events(MAX_EVENT_BYTES, 0);
    const std::size_t count = MAX_EVENT_BYTES / EVENT_SIZE;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        std::uint8_t* e = &events[i * EVENT_SIZE];
        if (i % MEASURE_LENGTH == MEASURE_LENGTH - 1) {
            e[EVENT_CODE] = MEASURE_END;
            continue;
        }
        const std::uint8_t step = STEPS[i % MEASURE_LENGTH];
        e[EVENT_CODE] = static_cast<std::uint8_t>(36 + i * 7 % 48);
        e[EVENT_STEP] = step;
        e[EVENT_GATE] = static_cast<std::uint8_t>(step == 0 ? 90 : step - step / 8);
        e[EVENT_VELOCITY] = static_cast<std::uint8_t>(40 + i * 13 % 88);
    }
    events[(count - 1) * EVENT_SIZE + EVENT_CODE] = TRACK_END;
    return events;
}

// Groups of four measures of 192 ticks in a loop played twice, each measure
// four three-note chords of a quarter note with legato gates (50 ticks
// against a step of 48), and after each group an FC that plays a measure of
// an earlier group again.
inline std::vector<std::uint8_t> chord_track_events() {
    constexpr std::uint8_t LOOP_START = 0xF9;
    constexpr std::uint8_t LOOP_END = 0xF8;
    constexpr std::size_t GROUP_EVENTS = 1 + 4 * (4 * 3 + 1) + 1 + 1;
    const std::size_t count = MAX_EVENT_BYTES / EVENT_SIZE;
    std::vector<std::uint8_t> events;
    std::vector<std::size_t> measure_starts;
    const auto put = [&](std::uint8_t code, std::uint8_t step, std::uint8_t gate, std::uint8_t velocity) {
        events.insert(events.end(), {code, step, gate, velocity});
    };
    std::size_t at = 0;
    for (std::size_t group = 0; at + GROUP_EVENTS < count; ++group) {
        put(LOOP_START, 0, 0, 0);
        for (std::size_t measure = 0; measure < 4; ++measure) {
            measure_starts.push_back(events.size() / EVENT_SIZE);
            for (std::size_t beat = 0; beat < 4; ++beat) {
                const auto root = static_cast<std::uint8_t>(48 + (group * 5 + measure * 2 + beat * 7) % 24);
                const auto velocity = static_cast<std::uint8_t>(40 + (group * 13 + beat * 29) % 80);
                put(root, 0, 50, velocity);
                put(static_cast<std::uint8_t>(root + 4), 0, 50, velocity);
                put(static_cast<std::uint8_t>(root + 7), 48, 50, velocity);
            }
            put(MEASURE_END, 0, 0, 0);
        }
        put(LOOP_END, 2, 0, 0);
        // A measure of this group or of one up to two before.
        const std::size_t target = measure_starts[4 * (group - std::min<std::size_t>(group, group % 3)) + group % 4];
        const std::size_t offset = TRACK_HEADER_SIZE + target * EVENT_SIZE;
        put(SAME_MEASURE, 0, static_cast<std::uint8_t>(offset & 0xFC), static_cast<std::uint8_t>(offset >> 8));
        at = events.size() / EVENT_SIZE;
    }
    while (events.size() < (count - 1) * EVENT_SIZE) {
        put(MEASURE_END, 0, 0, 0);
    }
    put(TRACK_END, 0, 0, 0);
    return events;
}

}  // namespace swaygen::bench
