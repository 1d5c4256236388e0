// The event bytes of a full track (49152 bytes, the most a track can hold):
// notes of varied steps, gates and velocities, chords among them, with a
// MEASURE_END after every 15 notes, closed by TRACK_END.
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

}  // namespace swaygen::bench
