// A song's stored text (Shift_JIS) as a console shows it: every character of
// code page 932 converted as the system converts it, and no byte that could
// act on a terminal or swallow the next character left as it is.
#include <gtest/gtest.h>

#include <string>

#include "console/song_text.h"
#include "test_support.h"

namespace swaygen {
namespace {

using text::shown_song_text;

// The characters of a UTF-8 text: its bytes that are not continuations.
std::size_t characters_in(const std::string& utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return count;
}

TEST(SongText, EveryTwoByteCodeIsTheSystemsCharacterOrAQuestionMark) {
    unsigned characters = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFF; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string system = testing::utf8_from_cp932(code);
            const std::string utf8 = shown_song_text(code, ConsoleCharset::utf8);
            const std::string cp932 = shown_song_text(code, ConsoleCharset::cp932);
            const bool one_character = !system.starts_with("<") && characters_in(system) == 1;
            if (one_character) {
                ++characters;
                EXPECT_EQ(utf8, system) << std::hex << lead << " " << trail;
                EXPECT_EQ(cp932, code) << std::hex << lead << " " << trail;
            } else {
                // Not one two-byte character: each byte stands alone.
                EXPECT_EQ(utf8, shown_song_text(code.substr(0, 1), ConsoleCharset::utf8) +
                                    shown_song_text(code.substr(1), ConsoleCharset::utf8))
                    << std::hex << lead << " " << trail;
            }
        }
    }
    EXPECT_GT(characters, 7000u) << "the JIS X 0208 characters and code page 932's own";
}

TEST(SongText, SingleBytesControlsAndBrokenCharacters) {
    struct Case {
        const char* what;
        std::string stored;
        std::string utf8;
        std::string cp932;
    } const cases[] = {
        {"ASCII", "Song 1 ~\\", "Song 1 ~\\", "Song 1 ~\\"},
        {"a kanji and kana", "\x8b\xc8\x82\xa0\x83\x41", "曲あア", "\x8b\xc8\x82\xa0\x83\x41"},
        {"half-width katakana", "\xb1\xdf", "ｱﾟ", "\xb1\xdf"},
        {"a wave dash as code page 932 has it", "\x81\x60", "～", "\x81\x60"},
        {"escape, bell, carriage return, line feed, delete", "a\x1b[2Jb\x07\r\n\x7f", "a?[2Jb????", "a?[2Jb????"},
        {"a lead byte at the end", "ab\x82", "ab?", "ab?"},
        {"a lead byte before a line feed", "\x82\n", "??", "??"},
        {"a lead byte before a space", "\x82 x", "? x", "? x"},
        {"bytes that start nothing", "\x80\xa0\xfd\xfe\xff", "?????", "?????"},
        {"an unmapped code", "\x85\x40", "?@", "?@"},
        {"nothing", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown_song_text(c.stored, ConsoleCharset::utf8), c.utf8);
        EXPECT_EQ(shown_song_text(c.stored, ConsoleCharset::cp932), c.cp932);
    }
}

}  // namespace
}  // namespace swaygen
