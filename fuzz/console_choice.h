// The console a fuzzed run assumes, chosen by one byte of the input (the seed
// writer spells its seeds with the same bits): whether standard output and
// standard error are terminals, whether a terminal takes UTF-8, and the value
// of SWAYGEN_CHARSET. Bits 6 and 7 are not used.
#pragma once

#include <array>
#include <cstdint>

namespace swaygen::fuzz {

inline constexpr unsigned OUTPUT_TERMINAL = 1u << 0;
inline constexpr unsigned ERROR_TERMINAL = 1u << 1;
inline constexpr unsigned TERMINAL_TAKES_UTF8 = 1u << 2;
// Bits 3..5: the index of SWAYGEN_CHARSET's value in CHARSET_VALUES.
inline constexpr unsigned CHARSET_SHIFT = 3;

// Unset (null), empty (which counts as unset), and accepted spellings of the
// two sets: UTF-8 at 2 and 3, Shift_JIS from 4 on.
inline constexpr std::array<const char*, 8> CHARSET_VALUES = {nullptr, "",      "UTF-8", "utf8",
                                                              "SJIS",  "shift-jis", "CP932", "Cp-932"};
inline constexpr unsigned FIRST_CP932_VALUE = 4;

inline constexpr std::uint8_t console_byte(unsigned flags, unsigned charset_value) {
    return static_cast<std::uint8_t>(flags | (charset_value << CHARSET_SHIFT));
}

}  // namespace swaygen::fuzz
