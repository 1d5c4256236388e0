// The walk over one track's events that both fluctuation passes share: it
// keeps the measure number and the position within the measure, and decides
// which notes are touched (chosen measure, chosen position, won rate draw).
#pragma once

#include <cstdint>

#include "fluctuation/random_source.h"
#include "rcp/layout.h"
#include "run/settings.h"

namespace swaygen {

struct EventWalk {
    std::int16_t measure = 1;     // the first measure is 1
    std::uint16_t position = 0;   // ticks from the measure start to the current event
    std::uint16_t cursor = 0;     // index into the position list
};

// Whether an event at the walk's measure and the given position passes the
// measure and position filter. Moves the cursor forward through the list.
inline bool position_selected(EventWalk& walk, const Settings& settings, std::uint16_t position) {
    if (walk.measure < settings.first_measure || walk.measure > settings.last_measure) {
        return false;
    }
    if (settings.position_count == 0) {
        return true;
    }
    const bool exclude = settings.exclude_positions;
    const auto entry = [&] { return static_cast<std::uint16_t>(settings.position_list[walk.cursor]); };
    // A single forward scan: the list is ascending and positions only grow
    // within a measure.
    while (position > entry()) {
        if (walk.cursor + 1 >= settings.position_count) {
            return exclude;
        }
        ++walk.cursor;
    }
    if (position == entry()) {
        return !exclude;
    }
    return exclude;
}

// The rate draw of one pass: yes with a chance of about 1 / rate_divisor.
struct RateGate {
    DrawDivisor divisor;
};

inline RateGate make_rate_gate(const Settings& settings) {
    return RateGate{make_draw_divisor(static_cast<std::uint32_t>(settings.rate_divisor))};
}

// One draw. With a divisor of 1 every draw says yes, so its value is not needed.
inline bool rate_gate(RandomSource& random, const RateGate& gate) {
    const std::uint16_t draw = next_random(random);
    return gate.divisor.divisor == 1 || draw_remainder(draw, gate.divisor) == 0;
}

// Walks the track's whole events up to the first TRACK_END (or the end of the
// event bytes when there is none) and calls change(event, random) for every
// touched note, storing what it leaves in the event. Positions advance by each
// event's step as read, so changed steps do not move later choices.
template <typename Change>
void walk_track(TrackBuffer& track, const Settings& settings, RandomSource& random, Change change) {
    // The walk draws from a local copy of the generator: a store into the
    // event bytes may alias anything, which would force the state through
    // memory between every two draws.
    RandomSource draws = random;
    EventWalk walk;
    const RateGate gate = make_rate_gate(settings);
    const std::size_t count = whole_event_count(track);
    for (std::size_t i = 0; i < count; ++i) {
        Event event = load_event(track, i);
        if (event.code == TRACK_END) {
            break;
        }
        if (event.code == SAME_MEASURE || event.code == MEASURE_END) {
            walk.position = 0;
            walk.cursor = 0;
            walk.measure = static_cast<std::int16_t>(walk.measure + 1);
        }
        const std::uint8_t step_as_read = event.step;
        if (position_selected(walk, settings, walk.position) && event.code < NOTE_LIMIT &&
            rate_gate(draws, gate)) {
            change(event, draws);
            store_event(track, i, event);
        }
        if (event.code < TIMED_LIMIT) {
            walk.position = static_cast<std::uint16_t>(walk.position + step_as_read);
        }
    }
    random = draws;
}

}  // namespace swaygen
