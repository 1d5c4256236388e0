// The console text's encoding, checked byte by byte against the code page.
#include <gtest/gtest.h>

#include <string>

#include "run/console_text.h"

namespace swaygen {
namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

TEST(ConsoleText, IsWrittenInTheChosenCharacterSet) {
#if SWAYGEN_CONSOLE_UTF8
    const std::string colon = "\xEF\xBC\x9A", wave = "\xEF\xBD\x9E", arrow = "\xEF\xBC\x9E";
    const std::string track = "\xE3\x83\x88\xE3\x83\xA9\xE3\x83\x83\xE3\x82\xAF";
    const std::string aborted = "\xE5\xBC\xB7\xE5\x88\xB6\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F";
#else
    // Shift_JIS (code page 932): "：" 0x81 0x46, "～" 0x81 0x60, "＞" 0x81 0x84,
    // "トラック" 0x83 0x67 0x83 0x89 0x83 0x62 0x83 0x4E.
    const std::string colon = "\x81\x46", wave = "\x81\x60", arrow = "\x81\x84";
    const std::string track = "\x83\x67\x83\x89\x83\x62\x83\x4E";
    // "強制終了しました"
    const std::string aborted = "\x8B\xAD\x90\xA7\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
#endif
    EXPECT_EQ(text::fatal(text::RUN_ABORTED, ""), "\n" + aborted + colon + "\n");
    EXPECT_EQ(text::progress(7), track + " 7");
    EXPECT_EQ(text::progress(12), track + "12");
    EXPECT_TRUE(contains(text::usage(), "(0" + wave + "n"));
    EXPECT_EQ(text::prompt(1).substr(text::prompt(1).size() - arrow.size()), arrow);
    EXPECT_EQ(text::banner(), "Driftwell ver.1.11\n");
}

}  // namespace
}  // namespace swaygen
