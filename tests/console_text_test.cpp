// The console text's encoding, checked byte by byte in both character sets,
// and the Shift_JIS set of every text against the system's own converter
// applied to the UTF-8 set.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run/console_text.h"
#include "test_support.h"

namespace swaygen {
namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

struct Encoded {
    ConsoleCharset charset;
    const text::TextSet* set;
    std::string colon, wave, arrow, track, aborted;
};

TEST(ConsoleText, IsWrittenInTheChosenCharacterSet) {
    const Encoded cases[] = {
        // UTF-8: "：" U+FF1A, "～" U+FF5E, "＞" U+FF1E.
        {ConsoleCharset::utf8, &text::UTF8_TEXTS, "\xEF\xBC\x9A", "\xEF\xBD\x9E", "\xEF\xBC\x9E",
         "\xE3\x83\x88\xE3\x83\xA9\xE3\x83\x83\xE3\x82\xAF",
         "\xE5\xBC\xB7\xE5\x88\xB6\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F"},
        // Shift_JIS (code page 932): "：" 0x81 0x46, "～" 0x81 0x60, "＞" 0x81
        // 0x84, "トラック" 0x83 0x67 0x83 0x89 0x83 0x62 0x83 0x4E.
        {ConsoleCharset::cp932, &text::CP932_TEXTS, "\x81\x46", "\x81\x60", "\x81\x84", "\x83\x67\x83\x89\x83\x62\x83\x4E",
         "\x8B\xAD\x90\xA7\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD"},
    };
    for (const Encoded& c : cases) {
        SCOPED_TRACE(c.charset == ConsoleCharset::utf8 ? "UTF-8" : "CP932");
        EXPECT_EQ(text::fatal(text::RUN_ABORTED, "").in(c.charset), "\n" + c.aborted + c.colon + "\n");
        EXPECT_EQ(text::progress(7).in(c.charset), c.track + " 7");
        EXPECT_EQ(text::progress(12).in(c.charset), c.track + "12");
        EXPECT_TRUE(contains(text::usage().in(c.charset), "(0" + c.wave + "n"));
        const std::string prompt = text::prompt(1).in(c.charset);
        EXPECT_EQ(prompt.substr(prompt.size() - c.arrow.size()), c.arrow);
        EXPECT_EQ(text::banner().in(c.charset), "Driftwell ver.1.11\n");
        EXPECT_EQ((*c.set)[text::RANGE], c.wave);
        Settings settings;
        settings.first_measure = 2;
        settings.last_measure = 3;
        EXPECT_TRUE(contains(text::summary(settings).in(c.charset), c.colon + "2" + c.wave + "3\n"));
    }
}

// Every text the tool shows, in every variant of the summary.
std::vector<text::Text> every_text() {
    std::vector<text::Text> texts = {text::banner(), text::usage(), text::processing(), text::track_too_large(),
                                     text::progress(1), text::bad_variable(text::BadVariable::seed),
                                     text::bad_variable(text::BadVariable::charset)};
    for (int code = text::RUN_ABORTED; code <= text::SAME_FILE; ++code) {
        texts.push_back(text::fatal(static_cast<text::FatalCode>(code), "name"));
    }
    for (int q = 1; q <= text::QUESTION_COUNT; ++q) {
        texts.push_back(text::prompt(q));
    }
    Settings settings;
    texts.push_back(text::summary(settings));
    settings.position_count = 1;
    settings.exclude_positions = true;
    settings.first_measure = 2;
    settings.last_measure = 3;
    texts.push_back(text::summary(settings));
    return texts;
}

// The two sets come from one list, one compiled as written and one encoded
// by GCC and written out as byte data; the system's converter turns every
// piece of the Shift_JIS set into the UTF-8 one.
TEST(ConsoleText, EveryPieceHasItsShiftJisForm) {
    for (std::size_t piece = 0; piece < text::PIECE_COUNT; ++piece) {
        SCOPED_TRACE(text::UTF8_TEXTS[piece]);
        EXPECT_FALSE(text::UTF8_TEXTS[piece].empty());
        EXPECT_EQ(testing::utf8_from_cp932(std::string(text::CP932_TEXTS[piece])), text::UTF8_TEXTS[piece]);
    }
}

TEST(ConsoleText, EveryTextHasItsShiftJisForm) {
    for (const text::Text& t : every_text()) {
        const std::string utf8 = t.in(ConsoleCharset::utf8);
        const std::string cp932 = t.in(ConsoleCharset::cp932);
        EXPECT_EQ(testing::utf8_from_cp932(cp932), utf8);
        EXPECT_FALSE(contains(cp932, "?")) << utf8;
    }
}

TEST(ConsoleText, NamesAreShownAsGivenBetweenTheEncodedText) {
    // A name in Shift_JIS bytes that also reads as the UTF-8 of "ト" at its
    // start is not converted like the text around it.
    const std::string name = "\xE3\x83\x88\x81\x40.rcp";
    const std::pair<ConsoleCharset, std::string> colons[] = {{ConsoleCharset::cp932, "\x81\x46"},
                                                             {ConsoleCharset::utf8, "\xEF\xBC\x9A"}};
    for (const auto& [charset, colon] : colons) {
        const std::string message = text::fatal(text::OPEN_FAILED, name).in(charset);
        EXPECT_TRUE(message.ends_with(colon + name + "\n"));
        EXPECT_EQ(message.find("?"), std::string::npos);
    }
}

TEST(ConsoleText, AStreamWritesTextsInItsCharacterSet) {
    std::ostringstream out;
    out << text::progress(3);
    EXPECT_EQ(out.str(), text::progress(3).in(ConsoleCharset::cp932)) << "Shift_JIS until set";
    text::set_charset(out, ConsoleCharset::utf8);
    out << text::processing();
    EXPECT_EQ(out.str(), text::progress(3).in(ConsoleCharset::cp932) + text::processing().in(ConsoleCharset::utf8));
}

// The English table has every piece of the Japanese one (the build checks
// names, count and order): each in ASCII, with the same line ends before and
// after it and the same indent, so that the texts composed of them break and
// indent their lines where the Japanese ones do. Only the counters' words,
// which English puts nowhere, are empty.
TEST(ConsoleText, EveryPieceIsInBothLanguages) {
    const std::vector<std::size_t> empty_in_english = {text::MIDI_SECONDS, text::MIDI_PLACES};
    const auto leading = [](std::string_view piece, char c) { return piece.find_first_not_of(c); };
    for (std::size_t piece = 0; piece < text::PIECE_COUNT; ++piece) {
        const std::string_view ja = text::UTF8_TEXTS[piece];
        const std::string_view en = text::ENGLISH_TEXTS[piece];
        SCOPED_TRACE(std::string(ja) + " / " + std::string(en));
        EXPECT_FALSE(ja.empty());
        const bool may_be_empty =
            std::find(empty_in_english.begin(), empty_in_english.end(), piece) != empty_in_english.end();
        EXPECT_EQ(en.empty(), may_be_empty);
        EXPECT_TRUE(std::all_of(en.begin(), en.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        EXPECT_EQ(en.starts_with('\n'), ja.starts_with('\n'));
        EXPECT_EQ(en.ends_with('\n'), ja.ends_with('\n'));
        if (leading(ja, ' ') >= 2) {
            EXPECT_EQ(leading(en, ' '), leading(ja, ' ')) << "an indent";
        }
    }
    EXPECT_EQ(text::ENGLISH_TEXTS[text::BANNER], text::UTF8_TEXTS[text::BANNER]) << "one version in both";
    EXPECT_EQ(text::ENGLISH_TEXTS[text::RULE], text::UTF8_TEXTS[text::RULE]);
}

TEST(ConsoleText, AStreamWritesTextsInItsLanguage) {
    std::ostringstream out;
    out << text::progress(3);
    text::set_language(out, Language::english);
    out << text::progress(3) << text::processing();
    text::set_charset(out, ConsoleCharset::utf8);
    out << text::fatal(text::NOT_RCP, "a.rcp");
    EXPECT_EQ(out.str(), text::progress(3).in(ConsoleCharset::cp932) + "Track  3 ...processing" +
                             "\nNot an RCP/R36 file: a.rcp\n");
    EXPECT_EQ(text::language_of(out), Language::english);
}

TEST(ConsoleText, DisplayWidthCountsColumnsNotBytes) {
    // "ｱ" is a half-width katakana (U+FF71; 0xB1 in Shift_JIS), "ア" a full
    // width one, "～" (U+FF5E) full width in the same block of UTF-8 bytes.
    const struct {
        std::string utf8;
        std::size_t width;
    } cases[] = {{"", 0}, {"abc", 3}, {"ア", 2}, {"ｱ", 1}, {"ﾟ", 1}, {"～", 2}, {"トラック 1", 10}, {"aｱア", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(text::display_width(c.utf8, ConsoleCharset::utf8), c.width);
    }
    EXPECT_EQ(text::display_width("\xB1\x83\x41", ConsoleCharset::cp932), 3u) << "ｱア in Shift_JIS";
}

}  // namespace
}  // namespace swaygen
