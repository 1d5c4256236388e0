// The built swaygen-diff as a child process: absolute paths, its table and
// TSV through a pipe byte for byte as the in-process run gives them (on
// Windows too: redirected output keeps its "\n" line ends), the picture's
// bytes, a UTF-8 terminal, and a bad SWAYGEN_CHARSET.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "diff/diff.h"
#include "song_builder.h"
#include "test_support.h"
#include "xml_reader.h"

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
    // The current folder is looked up at each call, so the child starts in the test's temporary
    // folder and finds relative names there.
    return testing::run_child(ChildCommand{SWAYGEN_DIFF, args, fs::current_path(), env}, "");
}

testing::DiffResult in_process(const std::vector<std::string>& args, ConsoleCharset charset) {
    return testing::diff_in_process(args, charset);
}

// The demo song and swaygen's output for it, in the current folder.
void write_songs() {
    // The fixed seed makes the output the same in every run. ASSERT_EQ needs a function returning
    // void, and a failure leaves only this helper, not the test that called it.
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
    // The picture option stands after the names here and before them in the in-process call, so
    // both orders are covered.
    const testing::ChildResult table = run_program({original, changed, "--svg", picture});
    // Status 1 means that the songs differ, 0 that they are equal and 2 that something went wrong,
    // so 1 is the success expected here.
    ASSERT_EQ(table.status, 1) << table.problem << table.err;
    // The in-process run draws no picture, so equality also shows that asking for one leaves the
    // table unchanged.
    EXPECT_EQ(table.out, in_process({original, changed}, ConsoleCharset::cp932).out) << "Shift_JIS to a pipe";
    EXPECT_EQ(table.err, "");
    const Bytes drawn = songs::read_file(picture);
    // Drawn to a name of its own, with the same absolute song paths as the child got, because the
    // picture's title carries the song names.
    ASSERT_EQ(in_process({"--svg", "in-process.svg", original, changed}, ConsoleCharset::utf8).status, 1);
    EXPECT_EQ(drawn, songs::read_file("in-process.svg"));

    const testing::ChildResult tsv = run_program({"--tsv", original, changed}, {"SWAYGEN_CHARSET=UTF-8"});
    EXPECT_EQ(tsv.status, 1);
    EXPECT_EQ(tsv.out, in_process({"--tsv", original, changed}, ConsoleCharset::utf8).out);
    // A carriage return would mean that a text-mode stream had rewritten the line ends.
    EXPECT_EQ(tsv.out.find('\r'), std::string::npos);

    const testing::ChildResult same = run_program({original, original});
    EXPECT_EQ(same.status, 0);
}

TEST(BuiltDiff, TroubleEndsWithStatusTwoAndOneLineOnStandardError) {
    TempDir dir;
    write_songs();
    // Both songs are present and valid, so the status can come from the variable alone.
    const testing::ChildResult bad = run_program({"song.rcp", "out.rcp"}, {"SWAYGEN_CHARSET=latin1"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    // The refused value selects no character set, so the message arrives in Shift_JIS and is
    // converted before the comparison.
    EXPECT_EQ(testing::utf8_from_cp932(bad.err),
              "swaygen-diff: 環境変数SWAYGEN_CHARSETにはCP932(SJIS, SHIFT_JIS, SHIFT-JIS, CP-932)かUTF-8(UTF8)を"
              "指定してください\n");
    // Here the lower-case "utf8" is accepted, so the message can be compared without conversion.
    const testing::ChildResult missing = run_program({"song.rcp", "missing.rcp"}, {"SWAYGEN_CHARSET=utf8"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "swaygen-diff: ファイルオープンに失敗しました：missing.rcp\n");
    // One song is too few: the usage goes to standard error, and standard output stays empty for
    // whoever reads the table from it.
    const testing::ChildResult usage = run_program({"song.rcp"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_NE(usage.err.find("swaygen-diff ["), std::string::npos);
}

// A G36 song of many one-note tracks and its copy with every velocity
// changed: a table longer than a pipe holds.
void write_many_track_songs() {
    songs::SongPlan song;
    song.format = SongFormat::g36;
    // Keep this equal to the bound of the loop that adds the tracks.
    song.g36_track_count = 12000;
    for (unsigned t = 0; t < 12000; ++t) {
        // The remainder stays within 0 to 15, so the cast to a byte loses nothing; t itself would
        // not fit.
        song.tracks.push_back({static_cast<std::uint8_t>(t % 16),
                               songs::join({songs::g36::note(60, 480, 400, 100), songs::g36::track_end()}),
                               std::nullopt, ""});
    }
    songs::write_file("song.g36", songs::make_song(song));
    RunEnvironment environment;
    environment.seed = 5;
    ASSERT_EQ(testing::run_in_process({"/V10", "/N", "ALL", "song.g36", "out.g36"}, "", 1, environment).status, 0);
}

TEST(BuiltDiff, ATableThatIsNotDeliveredIsNeverReportedAsDelivered) {
    TempDir dir;
    write_many_track_songs();
    // The reader goes away at once ("| head -n 0"): quietly, but trouble.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"song.g36", "out.g36"},
                                                 std::vector<std::string>{"--tsv", "song.g36", "out.g36"}}) {
        SCOPED_TRACE(args[0]);
        // A Linux pipe holds 65536 bytes by default. Output of more than twice that cannot all be
        // written before the reader goes away; a short table would fit, the writes would succeed
        // and the test would show nothing.
        ASSERT_GT(in_process(args, ConsoleCharset::cp932).out.size(), 2 * 65536u) << "more than a pipe holds";
        const auto child = ConsoleChild::start(ConsoleChild::Console::pipes,
                                               ChildCommand{SWAYGEN_DIFF, args, fs::current_path(), {"SWAYGEN_CHARSET="}});
        ASSERT_TRUE(child) << "cannot start swaygen-diff";
        // The status must be 2 and not the 1 of a delivered table with changes, or a script could
        // take a cut table for a complete one.
        EXPECT_EQ(child->hang_up(), 2) << "closed pipe";
    }
#ifndef _WIN32
    // Standard output on a full device: the table, the TSV and the picture.
    if (!fs::exists("/dev/full")) {
        // Ends the test at this point; the closed-pipe checks above have already run.
        GTEST_SKIP() << "no /dev/full";
    }
    write_songs();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"song.rcp", "out.rcp"}, std::vector<std::string>{"--tsv", "song.rcp", "out.rcp"},
          std::vector<std::string>{"--svg", "-", "song.rcp", "out.rcp"}}) {
        SCOPED_TRACE(args[0]);
        // Only standard output goes to the device, so the message on standard error can still be
        // read. Opening /dev/full succeeds and writing to it fails for lack of space. Output short
        // enough to stay in a buffer meets that failure only when it is flushed, so the program
        // has to check the flush as well as the writes.
        const testing::MixedResult full = testing::run_mixed(
            ChildCommand{SWAYGEN_DIFF, args, fs::current_path(), {"SWAYGEN_CHARSET=UTF-8"}},
            {{}, {testing::StreamPlace::file, "/dev/full"}, {}}, "");
        EXPECT_EQ(full.status, 2) << full.problem;
        EXPECT_EQ(full.err, "swaygen-diff: 標準出力への書き込みに失敗しました\n");
    }
#endif
}

#ifndef _WIN32
TEST(BuiltDiff, APictureThroughALinkToStandardOutputReachesIt) {
    TempDir dir;
    write_songs();
    // The link is resolved by the process that opens it, so in the child it leads to the child's
    // own standard output, the pipe. Writing a temporary file and renaming it over the name would
    // replace the link, and the picture would never reach the pipe.
    fs::create_symlink("/proc/self/fd/1", "stdout.svg");
    const testing::ChildResult result = run_program({"--svg", "stdout.svg", "song.rcp", "out.rcp"});
    ASSERT_EQ(result.status, 1) << result.problem << result.err;
    EXPECT_TRUE(fs::is_symlink("stdout.svg")) << "the link is not replaced";
    const std::size_t end = result.out.find("</svg>\n");
    ASSERT_NE(end, std::string::npos) << "the picture came through the pipe";
    // "</svg>" and the line end are 7 bytes, so end + 7 is the first byte after the picture. The
    // output is split there because the table behind it is Shift_JIS text and not part of the XML.
    EXPECT_NO_THROW(testing::parse_xml(std::string_view(result.out).substr(0, end + 7)));
    EXPECT_EQ(result.out.substr(end + 7), in_process({"song.rcp", "out.rcp"}, ConsoleCharset::cp932).out)
        << "the table after it";
}
#endif

TEST(BuiltDiff, TheTableIsReadableOnAUtf8Terminal) {
    TempDir dir;
    write_songs();
    // SWAYGEN_CHARSET selects nothing here, so the UTF-8 locale of the terminal decides. The same
    // program writes Shift_JIS when its output is a pipe.
    const auto child = ConsoleChild::start(ConsoleChild::Console::terminal,
                                           ChildCommand{SWAYGEN_DIFF, {"song.rcp", "out.rcp"}, fs::current_path(),
                                                        {"SWAYGEN_CHARSET=", "LC_ALL=C.UTF-8"}});
    if (!child) {
        GTEST_SKIP() << "no pseudo-terminal on this system";
    }
    // finish comes before transcript, so the text is compared after the program has ended.
    EXPECT_EQ(child->finish(), 1);
    // The terminal turns each "\n" into CR LF on output, so the in-process text is converted the
    // same way before the comparison.
    EXPECT_EQ(child->transcript(), testing::with_crlf(in_process({"song.rcp", "out.rcp"}, ConsoleCharset::utf8).out));
}

}  // namespace
}  // namespace swaygen
