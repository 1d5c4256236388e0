// Texts stored in a song (its title, its track names), which are Shift_JIS,
// as a console shows them: in Shift_JIS as stored, or converted to UTF-8.
// Either way a byte that is not part of a character, and every control
// character, is shown as "?", so that no stored byte can move the cursor,
// change the terminal's state or take the next character of a message.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_facts.h"

namespace swaygen::text {

std::string shown_song_text(std::string_view shift_jis, ConsoleCharset charset);

// The same text in UTF-8 for a file rather than a console: control
// characters kept as they stand, a byte that is not part of a character
// still "?".
std::string song_text_as_utf8(std::string_view shift_jis);

// The two-byte codes: lead bytes 81..9F and E0..FC, trail bytes 40..7E and
// 80..FC. Their characters come as a table made at build time
// (song_text_table_writer.cpp).
inline constexpr unsigned SHIFT_JIS_LEADS = 0x1F + 0x1D;
inline constexpr unsigned SHIFT_JIS_TRAILS = 0x3F + 0x7D;
inline constexpr unsigned char shift_jis_lead(unsigned index) {
    return static_cast<unsigned char>(index < 0x1F ? 0x81 + index : 0xE0 + (index - 0x1F));
}
inline constexpr unsigned char shift_jis_trail(unsigned index) {
    return static_cast<unsigned char>(index < 0x3F ? 0x40 + index : 0x80 + (index - 0x3F));
}

// The UTF-16 unit of each code, lead by lead; 0 where there is no character.
using ShiftJisTable = std::array<std::uint16_t, SHIFT_JIS_LEADS * SHIFT_JIS_TRAILS>;
extern const ShiftJisTable SHIFT_JIS_TABLE;

}  // namespace swaygen::text
