// Numbers and comma-separated lists typed by the user, read the same way on
// the command line and in the dialogue.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "fluctuation/settings.h"

namespace swaygen {

// Skips leading blanks and tabs, takes an optional sign, then decimal digits
// in 16-bit arithmetic (40000 reads as -25536); no digits read as 0 and text
// after the digits is ignored.
std::int16_t read_number(std::string_view text);

inline constexpr std::size_t MAX_VALUE_LIST = 36;

struct ValueList {
    std::array<std::int16_t, MAX_VALUE_LIST> values{};
    std::size_t count = 0;
};

// Items are separated by ","; empty items are skipped. Reading stops once
// maximum (at most MAX_VALUE_LIST) items are stored.
ValueList read_value_list(std::string_view text, std::size_t maximum);

// "ALL" in any letter case chooses every track; otherwise each listed number
// 1..36 switches its track on. Flags are only ever switched on.
void read_track_selection(std::string_view text, TrackSelection& selection);

// Replaces the position list: at most 32 entries, sorted ascending as
// unsigned 16-bit numbers, the order in which the event walk compares them.
void read_position_list(std::string_view text, Settings& settings);

struct MeasureRange {
    std::int16_t first = 0;
    std::int16_t last = OPEN_END_MEASURE;
};

// "n1,n2": a missing or 0 last measure means the end of the track.
MeasureRange read_measure_range(std::string_view text);

}  // namespace swaygen
