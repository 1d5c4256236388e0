/*
 * Tests one note at a time: by measure and position, moving the walk's cursor, then by a draw that
 * advances the generator.
 */
#include "fluctuation/event_walk.h"

namespace swaygen {

bool position_selected(EventWalk& walk, const Settings& settings, std::uint16_t position) {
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
        // With entries 0 and 48, position 96 stops at cursor 1, within the list, and counts as
        // unlisted.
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

bool rate_gate(RandomSource& random, const Settings& settings) {
    // The divisor must not be 0; 1 lets every note through but still takes a draw.
    return next_random(random) % settings.rate_divisor == 0;
}

}  // namespace swaygen
