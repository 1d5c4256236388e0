/*
 * Reads what the user typed leniently: nothing here reports an error, and unusable input becomes 0
 * or is passed over. The lists are all split by read_value_list, whose items go through
 * read_number; the callers then apply their own limits, order and defaults.
 */
#include "run/value_list.h"

#include <algorithm>

#include "platform/ascii.h"

namespace swaygen {

std::int16_t read_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint16_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The cast keeps the low 16 bits at each digit: 70000 reads as 4464.
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
    }
    if (negative) {
        // Negation is done unsigned, so 5 becomes 65531, which is -5 as a signed number, and
        // "-32768" needs no special case.
        value = static_cast<std::uint16_t>(0u - value);
    }
    return static_cast<std::int16_t>(value);
}

ValueList read_value_list(std::string_view text, std::size_t maximum) {
    ValueList list;
    maximum = std::min(maximum, MAX_VALUE_LIST);
    std::size_t start = 0;
    // start may equal the size after a trailing comma; that yields one last empty item, and start
    // then passes the size and ends the loop.
    while (start <= text.size() && list.count < maximum) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Empty items do not count towards maximum, so "5,,7" stores 5 and 7.
        if (end > start) {
            list.values[list.count++] = read_number(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return list;
}

void read_track_selection(std::string_view text, TrackSelection& selection) {
    if (text.size() == 3 && fold_upper(text[0]) == 'A' && fold_upper(text[1]) == 'L' && fold_upper(text[2]) == 'L') {
        selection.flags.fill(true);
        return;
    }
    const ValueList list = read_value_list(text, TRACK_SELECTION_SIZE);
    for (std::size_t i = 0; i < list.count; ++i) {
        const int track = list.values[i];
        // Numbers outside the range are ignored, and a repeated one sets the same flag again.
        if (track >= 1 && track <= TRACK_SELECTION_SIZE) {
            selection.flags[static_cast<std::size_t>(track - 1)] = true;
        }
    }
}

void read_position_list(std::string_view text, Settings& settings) {
    const ValueList list = read_value_list(text, MAX_POSITIONS);
    settings.position_list.fill(0);
    std::copy_n(list.values.begin(), list.count, settings.position_list.begin());
    settings.position_count = static_cast<std::uint16_t>(list.count);
    // In unsigned order a negative entry comes last: -1, 5, 240 sorts to 5, 240, -1, as -1 counts
    // as 65535.
    std::stable_sort(settings.position_list.begin(), settings.position_list.begin() + static_cast<std::ptrdiff_t>(list.count),
                     [](std::int16_t a, std::int16_t b) {
                         return static_cast<std::uint16_t>(a) < static_cast<std::uint16_t>(b);
                     });
}

MeasureRange read_measure_range(std::string_view text) {
    std::array<std::int16_t, 2> pair{0, 0};
    const ValueList list = read_value_list(text, 2);
    std::copy_n(list.values.begin(), list.count, pair.begin());
    // "3,8" gives 3 to 8, and "3" gives 3 to the open end, because pair starts as zeros.
    return MeasureRange{pair[0], pair[1] != 0 ? pair[1] : OPEN_END_MEASURE};
}

}  // namespace swaygen
