// Whole dialogues in-process: standard input text to the resulting run. This
// file is compiled in the console character set, like the prompts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_text.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

using songs::Bytes;
using namespace expected;

// Every prompt in order; question 9 only where the list is asked for.
std::string prompts(bool with_positions) {
    std::string text;
    for (std::size_t q = 0; q < PROMPTS.size(); ++q) {
        // q counts from 0, so 8 stands for question 9.
        if (q != 8 || with_positions) {
            text += PROMPTS[q];
        }
    }
    return text;
}

// The fields come by value: the names go into a copy, and the case's own fields can serve again
// for the second kind of line end.
std::string summary(const std::string& in, const std::string& out, SummaryFields fields) {
    fields.input = in;
    fields.output = out;
    return expected::summary(fields);
}

// Ends every answer, the last one too, with the given line end; a test of unfinished input adds
// its last piece itself.
std::string lines(const std::vector<std::string>& answers, const char* end = "\n") {
    std::string text;
    for (const std::string& answer : answers) {
        text += answer + end;
    }
    return text;
}

TEST(Dialogue, AnswersFillTheSettings) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;  // from question 3 on
        bool asks_positions;
        SummaryFields summary;
    };
    // The answers run in the order tracks, symmetric, velocity, step, rate, position choice, the
    // list if asked for, first and last measure, fixed velocity. Choices 1 and 2 ask for the list,
    // so those rows have ten answers instead of nine; choice 3 does not. A missing list answer
    // would shift all later ones by a question. Numbers wrap to 16 bits: 40000 gives -25536 and
    // 65537 gives 1.
    const Case cases[] = {
        {"defaults", {"1", "0", "0", "0", "0", "0", "0", "0", "0"}, false, SummaryFields{}},
        {"empty answers", {"", "", "", "", "", "", "", "", ""}, false, SummaryFields{}},
        {"amounts and rate", {"1", "0", "10", "5", "3", "0", "0", "0", "0"}, false,
         SummaryFields{.velocity = "+10", .step = "5", .rate = "3"}},
        {"symmetric", {"1", "1", "-4", "0", "1", "0", "0", "0", "0"}, false,
         SummaryFields{.velocity = "-4"}},
        {"rate below 1", {"1", "0", "0", "0", "-3", "0", "0", "0", "0"}, false, SummaryFields{}},
        {"only listed", {"1", "0", "0", "0", "1", "1", "96,0,48", "0", "0", "0"}, true,
         SummaryFields{.positions = "0 48 96 "}},
        {"all but listed", {"1", "0", "0", "0", "1", "2", "0,48", "0", "0", "0"}, true,
         SummaryFields{.positions = "0 48 以外"}},
        {"all but nothing", {"1", "0", "0", "0", "1", "2", "", "0", "0", "0"}, true, SummaryFields{}},
        {"other number skips the list", {"1", "0", "0", "0", "1", "3", "0", "0", "0"}, false, SummaryFields{}},
        {"measures", {"1", "0", "0", "0", "1", "0", "2", "9", "0"}, false,
         SummaryFields{.measures = "2～9"}},
        {"last measure 0", {"1", "0", "0", "0", "1", "0", "4", "0", "0"}, false,
         SummaryFields{.measures = "4～最後"}},
        {"16-bit numbers", {"1", "0", "40000", "65537", "0", "0", "0", "0", "0"}, false,
         SummaryFields{.velocity = "-25536", .step = "1"}},
    };
    for (const Case& c : cases) {
        // With CR LF ends the carriage return must not become part of an answer, or the names in
        // the summary would contain it.
        for (const char* end : {"\n", "\r\n"}) {
            testing::TempDir dir;
            std::vector<std::string> answers = {"in", "out"};
            answers.insert(answers.end(), c.answers.begin(), c.answers.end());
            // An empty argument list is what starts the dialogue. The folder has no in.RCP, so the
            // run gets as far as the summary and then fails to open its input, which is enough to
            // see the settings.
            const auto result = testing::run_in_process({}, lines(answers, end));
            EXPECT_EQ(result.status, 255) << c.what;
            // The answers come from a text, not a keyboard, so nothing echoes them and the prompts
            // follow each other directly.
            EXPECT_EQ(result.out, BANNER + prompts(c.asks_positions) + summary("in.RCP", "out.RCP", c.summary) +
                                      "\nファイルオープンに失敗しました：in.RCP\n")
                << c.what << (end[0] == '\r' ? " (CR LF)" : "");
        }
    }
}

TEST(Dialogue, EndOfInputAnswersEveryQuestionEmpty) {
    // Two empty names both become ".RCP", so the run is refused as having the same input and
    // output. That happens after the last question and before any summary.
    const std::string refused = "\n入力ファイルと出力ファイルは同一に出来ません：.RCP\n";
    // The first input has no line at all; the second answers the two names with empty lines and
    // ends at question 3.
    for (const std::string& input : {std::string(), std::string("\n\n")}) {
        testing::TempDir dir;
        const auto result = testing::run_in_process({}, input);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.out, BANNER + prompts(false) + refused);
    }
    // Input that ends in the middle of the list question.
    testing::TempDir dir;
    // Eight full lines reach question 9, where "48" has no line end. It still counts as the
    // answer, and the three questions after it are answered empty.
    const auto result = testing::run_in_process({}, lines({"a", "b", "1", "0", "0", "0", "0", "1"}) + "48");
    EXPECT_EQ(result.out, BANNER + prompts(true) +
                              summary("a.RCP", "b.RCP", SummaryFields{.positions = "48 "}) +
                              "\nファイルオープンに失敗しました：a.RCP\n");
}

TEST(Dialogue, NamesKeepBlanksAndAnyLength) {
    testing::TempDir dir;
    // Longer than a 256-byte buffer could hold, so a name cut to a fixed size would show in the
    // summary.
    const std::string long_name(300, 'x');
    const auto result = testing::run_in_process({}, lines({" my song ", long_name + ".rcp", "1", "0", "0", "0",
                                                           "0", "0", "0", "0", "0"}));
    // Both blanks of " my song " survive, the trailing one before the added ".RCP". The long name
    // already ends in ".rcp" and gets no second extension, although its case differs.
    EXPECT_NE(result.out.find("入力ファイル      ： my song .RCP\n出力ファイル      ：" + long_name + ".rcp\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("ファイルオープンに失敗しました： my song .RCP\n"), std::string::npos);
}

TEST(Dialogue, FullDialogueProcessesTheSong) {
    testing::TempDir dir;
    const Bytes song = songs::make_song(songs::demo_song());
    songs::write_file("demo.rcp", song);
    // In question order: names, tracks 2 and 3, symmetric, velocity 10, step 4, rate 1, only the
    // listed positions 0 and 96, measures from 2 to the open end, fixed velocity. The command line
    // below must say the same, with the small "/v" for symmetric.
    const std::vector<std::string> answers = {"demo.rcp", "out", "2,3", "1", "10", "4", "1", "1", "0,96", "2", "0", "1"};
    const auto from_dialogue = testing::run_in_process({}, lines(answers), 321);
    ASSERT_EQ(from_dialogue.status, 0);
    // Read now, because the second run writes to the same out.RCP.
    const Bytes dialogue_output = songs::read_file("out.RCP");
    // Without a real change, two untouched copies would pass the comparison below and prove
    // nothing.
    EXPECT_NE(dialogue_output, song);

    // The same settings from a command line give the same file.
    const auto from_command_line =
        testing::run_in_process({"/v10", "/S4", "/P1", "/T0,96", "/M2", "/N", "2,3", "demo.rcp", "out"}, "", 321);
    ASSERT_EQ(from_command_line.status, 0);
    EXPECT_EQ(songs::read_file("out.RCP"), dialogue_output);
    // And the same console text after the prompts.
    EXPECT_EQ(BANNER + prompts(true) + from_command_line.out.substr(BANNER.size()), from_dialogue.out);
}

}  // namespace
}  // namespace swaygen
