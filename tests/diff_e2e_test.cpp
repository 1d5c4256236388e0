// The built swaygen-diff as a child process: absolute paths, its table and
// TSV through a pipe byte for byte as the in-process run gives them (on
// Windows too: redirected output keeps its "\n" line ends), the picture's
// bytes, a UTF-8 terminal, and a bad SWAYGEN_CHARSET.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "diff/diff.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::ChildCommand;
using testing::ConsoleChild;
using testing::TempDir;

// Made absolute before any test changes folders (under wine the build's path
// has no drive letter).
const std::string SWAYGEN_DIFF = fs::absolute(SWAYGEN_DIFF_EXE).string();

// Without SWAYGEN_CHARSET unless the test gives it.
testing::ChildResult run_program(const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {"SWAYGEN_CHARSET="}) {
    return testing::run_child(ChildCommand{SWAYGEN_DIFF, args, fs::current_path(), env}, "");
}

testing::DiffResult in_process(const std::vector<std::string>& args, ConsoleCharset charset) {
    return testing::diff_in_process(args, charset);
}

// The demo song and swaygen's output for it, in the current folder.
void write_songs() {
    const Bytes song = songs::make_song(songs::demo_song());
    songs::write_file("song.rcp", song);
    RunEnvironment environment;
    environment.seed = 99;
    ASSERT_EQ(testing::run_in_process({"/V10", "/S5", "ALL", "song.rcp", "out.rcp"}, "", 1, environment).status, 0);
}

std::string absolute(const char* name) {
    return fs::absolute(name).string();
}

TEST(BuiltDiff, PipedTableTsvAndPictureAreTheInProcessBytes) {
    TempDir dir;
    write_songs();
    const std::string original = absolute("song.rcp");
    const std::string changed = absolute("out.rcp");
    const std::string picture = absolute("changes.svg");
    const testing::ChildResult table = run_program({original, changed, "--svg", picture});
    ASSERT_EQ(table.status, 1) << table.problem << table.err;
    EXPECT_EQ(table.out, in_process({original, changed}, ConsoleCharset::cp932).out) << "Shift_JIS to a pipe";
    EXPECT_EQ(table.err, "");
    const Bytes drawn = songs::read_file(picture);
    ASSERT_EQ(in_process({"--svg", "in-process.svg", original, changed}, ConsoleCharset::utf8).status, 1);
    EXPECT_EQ(drawn, songs::read_file("in-process.svg"));

    const testing::ChildResult tsv = run_program({"--tsv", original, changed}, {"SWAYGEN_CHARSET=UTF-8"});
    EXPECT_EQ(tsv.status, 1);
    EXPECT_EQ(tsv.out, in_process({"--tsv", original, changed}, ConsoleCharset::utf8).out);
    EXPECT_EQ(tsv.out.find('\r'), std::string::npos);

    const testing::ChildResult same = run_program({original, original});
    EXPECT_EQ(same.status, 0);
}

TEST(BuiltDiff, TroubleEndsWithStatusTwoAndOneLineOnStandardError) {
    TempDir dir;
    write_songs();
    const testing::ChildResult bad = run_program({"song.rcp", "out.rcp"}, {"SWAYGEN_CHARSET=latin1"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(testing::utf8_from_cp932(bad.err),
              "swaygen-diff: 環境変数SWAYGEN_CHARSETにはCP932(SJIS, SHIFT_JIS, SHIFT-JIS, CP-932)かUTF-8(UTF8)を"
              "指定してください\n");
    const testing::ChildResult missing = run_program({"song.rcp", "missing.rcp"}, {"SWAYGEN_CHARSET=utf8"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "swaygen-diff: ファイルオープンに失敗しました：missing.rcp\n");
    const testing::ChildResult usage = run_program({"song.rcp"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_NE(usage.err.find("swaygen-diff ["), std::string::npos);
}

TEST(BuiltDiff, TheTableIsReadableOnAUtf8Terminal) {
    TempDir dir;
    write_songs();
    const auto child = ConsoleChild::start(ConsoleChild::Console::terminal,
                                           ChildCommand{SWAYGEN_DIFF, {"song.rcp", "out.rcp"}, fs::current_path(),
                                                        {"SWAYGEN_CHARSET=", "LC_ALL=C.UTF-8"}});
    if (!child) {
        GTEST_SKIP() << "no pseudo-terminal on this system";
    }
    EXPECT_EQ(child->finish(), 1);
    EXPECT_EQ(child->transcript(), testing::with_crlf(in_process({"song.rcp", "out.rcp"}, ConsoleCharset::utf8).out));
}

}  // namespace
}  // namespace swaygen
