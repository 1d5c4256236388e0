// swaygen.exe run as a program of its own on Windows. Its console text goes
// through the C runtime in text mode, so every line end comes out as CR LF,
// and lines typed in the dialogue end in CR LF; the song files are opened in
// binary mode, so bytes such as 0x0A, 0x0D and 0x1A (end of file for a text
// stream) pass through untouched. Each run is compared with the same run
// in-process, whose text has the bare "\n" line ends of the Linux build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <windows.h>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "run/environment.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::TempDir;

// The program's path as the build gives it, which under wine has no drive
// letter: made absolute here, while the current folder is still the build's.
const std::string PROGRAM = fs::absolute(SWAYGEN_EXE).string();

testing::ChildResult run_program(const std::vector<std::string>& args, const std::string& input,
                                 const std::vector<std::string>& env_changes = {"SWAYGEN_CHARSET=", "SWAYGEN_SEED="}) {
    return testing::run_child(testing::ChildCommand{PROGRAM, args, fs::current_path(), env_changes}, input);
}

// The files a run leaves in its folder, by name in UTF-8.
std::vector<std::pair<std::string, Bytes>> folder_files() {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::u8string name = entry.path().filename().u8string();
        files.emplace_back(std::string(name.begin(), name.end()), songs::read_file(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The demo song with its empty track 4 replaced by one whose event and
// comment bytes are those a text-mode stream would change: 0x0A, 0x0D and
// 0x1A; the bytes after the last track are such bytes too. A fixed velocity
// change of -7 turns the velocities 0x11 and 0x21 into 0x0A and 0x1A.
songs::SongPlan text_mode_trap_song() {
    songs::SongPlan song = songs::demo_song();
    song.tracks.at(3) = {3,
                         songs::join({songs::note(60, 0x0D, 0x1A, 0x11), songs::note(62, 0x0A, 0x0D, 0x21),
                                      songs::note(64, 0x1A, 0x0A, 0x0A), songs::measure_end(), songs::track_end()}),
                         std::nullopt, "line\r\nend\x1A"};
    song.trailing = {0x0D, 0x0A, 0x1A};
    return song;
}

TEST(WindowsProgram, RunsLikeInProcessWithCrLfConsoleText) {
    const Bytes song = songs::make_song(text_mode_trap_song());
    songs::SongPlan oversized = songs::demo_song();
    oversized.tracks[4].size_field = 43;
    const Bytes too_large = songs::make_song(oversized);

    // Answers as typed on a Windows console, each line ended by CR LF; the
    // in-process run gets the same answers with bare LF line ends.
    const std::string answers = "song.rcp\nout\nALL\n0\n-7\n0\n1\n0\n0\n0\n1\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        const Bytes* song;
        int status;
    };
    const Case cases[] = {
        {"fixed velocity change", {"/N", "/V-7", "ALL", "song.rcp", "out.rcp"}, "", &song, 0},
        {"copy with both amounts 0", {"ALL", "song.rcp", "copy"}, "", &song, 0},
        {"dialogue", {}, answers, &song, 0},
        {"usage", {"1", "song.rcp"}, "", &song, 1},
        {"missing input", {"1", "none.rcp", "out.rcp"}, "", &song, 255},
        {"too large track 5", {"/N", "/V5", "ALL", "song.rcp", "out.rcp"}, "", &too_large, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::RunResult expected;
        std::vector<std::pair<std::string, Bytes>> expected_files;
        {
            TempDir dir;
            songs::write_file("song.rcp", *c.song);
            expected = testing::run_in_process(c.args, c.input);
            expected_files = folder_files();
        }
        ASSERT_NE(expected.out.find('\n'), std::string::npos);
        ASSERT_EQ(expected.out.find('\r'), std::string::npos);

        TempDir dir;
        songs::write_file("song.rcp", *c.song);
        const testing::ChildResult run = run_program(c.args, testing::with_crlf(c.input));
        EXPECT_EQ(run.status, c.status) << run.problem;
        EXPECT_EQ(run.status, expected.status);
        EXPECT_EQ(run.out, testing::with_crlf(expected.out));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(folder_files(), expected_files);
    }
}

// The user's interface language decides, not LANG; SWAYGEN_LANG still goes
// first. (Under wine the interface language is that of the Unix locale wine
// starts in, which a child started from here shares: windows_language.sh
// starts the programs under wine in Japanese and English ones.)
TEST(WindowsProgram, LanguageIsTheInterfaceLanguageUnlessSwaygenLangSays) {
    TempDir dir;
    // The language of the usage text: "en", "ja", or the line itself.
    const auto language = [](const std::vector<std::string>& env) {
        std::vector<std::string> all = {"SWAYGEN_CHARSET=UTF-8"};
        all.insert(all.end(), env.begin(), env.end());
        const std::string out = run_program({"x"}, "", all).out;
        const std::string line = out.substr(out.find('\n') + 1);
        return line.starts_with("Usage: SWAYGEN") ? "en" : line.starts_with("使用法：SWAYGEN") ? "ja" : line;
    };
    const std::string own = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? "ja" : "en";
    EXPECT_EQ(language({"SWAYGEN_LANG=", "LANG=en_US.UTF-8"}), own) << "LANG does not decide";
    EXPECT_EQ(language({"SWAYGEN_LANG=", "LANG=ja_JP.UTF-8"}), own) << "LANG does not decide";
    EXPECT_EQ(language({"SWAYGEN_LANG=en"}), "en");
    EXPECT_EQ(language({"SWAYGEN_LANG=JA"}), "ja");
}

TEST(WindowsProgram, SongBytesPassThroughInBinaryMode) {
    const songs::SongPlan trap = text_mode_trap_song();
    const Bytes song = songs::make_song(trap);
    TempDir dir;
    songs::write_file("song.rcp", song);

    ASSERT_EQ(run_program({"ALL", "song.rcp", "copy.rcp"}, "").status, 0);
    const auto tracks_end = song.end() - static_cast<std::ptrdiff_t>(trap.trailing.size());
    EXPECT_EQ(songs::read_file("copy.rcp"), Bytes(song.begin(), tracks_end));

    ASSERT_EQ(run_program({"/N", "/V-7", "4", "song.rcp", "out.rcp"}, "").status, 0);
    songs::SongPlan changed = trap;
    changed.tracks[3].events = songs::join({songs::note(60, 0x0D, 0x1A, 0x0A), songs::note(62, 0x0A, 0x0D, 0x1A),
                                            songs::note(64, 0x1A, 0x0A, 0x03), songs::measure_end(),
                                            songs::track_end()});
    changed.trailing.clear();
    EXPECT_EQ(songs::read_file("out.rcp"), songs::make_song(changed));
}

// A path from a name held in UTF-8.
fs::path utf8_path(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}

TEST(WindowsProgram, NamesOutsideTheAnsiCodePageOpenAndShowInShiftJis) {
    // "曲✓.rcp" and "出力✓": "曲" and "出力" are in code page 932 but not in a
    // Western ANSI code page, and "✓" is in neither.
    const std::string input = "\xE6\x9B\xB2\xE2\x9C\x93.rcp";
    const std::string output = "\xE5\x87\xBA\xE5\x8A\x9B\xE2\x9C\x93";
    const std::vector<std::string> args = {"/V10", "/S5", "ALL", input, output};
    const Bytes song = songs::make_song(songs::demo_song());

    RunEnvironment seeded;
    seeded.seed = 1234;
    testing::RunResult expected;
    std::vector<std::pair<std::string, Bytes>> expected_files;
    {
        TempDir dir;
        songs::write_file(utf8_path(input), song);
        expected = testing::run_in_process(args, "", 1, seeded);
        expected_files = folder_files();
    }
    ASSERT_EQ(expected.status, 0) << expected.out;
    ASSERT_EQ(expected_files.size(), 2u);
    EXPECT_EQ(expected_files[0].first, output + ".RCP");
    EXPECT_NE(expected_files[0].second, song);

    TempDir dir;
    songs::write_file(utf8_path(input), song);
    const testing::ChildResult run = run_program(args, "", {"SWAYGEN_CHARSET=", "SWAYGEN_SEED=1234"});
    EXPECT_EQ(run.status, 0) << run.problem << run.out;
    EXPECT_EQ(run.out, testing::with_crlf(expected.out));
    EXPECT_EQ(folder_files(), expected_files);
    // The summary names both files in Shift_JIS, "?" for the check mark:
    // "曲" is 0x8B 0xC8, "出力" 0x8F 0x6F 0x97 0xCD.
    EXPECT_NE(run.out.find("\x81\x46\x8B\xC8?.rcp\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\x81\x46\x8F\x6F\x97\xCD?.RCP\r\n"), std::string::npos) << run.out;

    // The same file under another spelling is refused, and kept.
    const std::vector<std::string> same = {"/V10", "ALL", input, ".\\" + input};
    const testing::RunResult refused = testing::run_in_process(same);
    EXPECT_EQ(refused.status, 255);
    const testing::ChildResult refused_run = run_program(same, "");
    EXPECT_EQ(refused_run.status, 255) << refused_run.problem;
    EXPECT_EQ(refused_run.out, testing::with_crlf(refused.out));
    EXPECT_TRUE(refused_run.out.ends_with("\x81\x46\x8B\xC8?.rcp\r\n")) << refused_run.out;
    EXPECT_EQ(songs::read_file(utf8_path(input)), song);

    // With SWAYGEN_CHARSET=UTF-8 the names come out as given.
    const testing::ChildResult utf8 = run_program(args, "", {"SWAYGEN_CHARSET=UTF-8", "SWAYGEN_SEED=1234"});
    EXPECT_EQ(utf8.status, 0) << utf8.problem;
    EXPECT_NE(utf8.out.find("\xEF\xBC\x9A" + input + "\r\n"), std::string::npos) << utf8.out;
}

TEST(WindowsProgram, DiffTakesNamesOutsideTheAnsiCodePage) {
    // "曲✓.rcp", "出力✓.rcp" and the picture "図✓.svg".
    const std::string input = "\xE6\x9B\xB2\xE2\x9C\x93.rcp";
    const std::string output = "\xE5\x87\xBA\xE5\x8A\x9B\xE2\x9C\x93.rcp";
    const std::string picture = "\xE5\x9B\xB3\xE2\x9C\x93.svg";
    TempDir dir;
    const Bytes song = songs::make_song(songs::demo_song());
    songs::write_file(utf8_path(input), song);
    RunEnvironment seeded;
    seeded.seed = 1234;
    ASSERT_EQ(testing::run_in_process({"/V10", "/S5", "ALL", input, output}, "", 1, seeded).status, 0);
    const std::string diff_program = fs::absolute(SWAYGEN_DIFF_EXE).string();
    const testing::ChildResult run = testing::run_child(
        testing::ChildCommand{diff_program, {input, output, "--svg", picture}, fs::current_path(), {"SWAYGEN_CHARSET="}},
        "");
    EXPECT_EQ(run.status, 1) << run.problem << run.err;
    // Shift_JIS with "?" for the check mark, and "\n" line ends as on Linux.
    EXPECT_TRUE(run.out.starts_with("\x8C\xB3\x82\xCC\x8B\xC8    \x81\x46\x8B\xC8?.rcp\n")) << run.out;
    EXPECT_NE(run.out.find("\x81\x46\x8F\x6F\x97\xCD?.rcp\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    const Bytes drawn = songs::read_file(utf8_path(picture));
    EXPECT_NE(std::string(drawn.begin(), drawn.end()).find(input + " \xE2\x86\x92 " + output), std::string::npos)
        << "the picture's title names both songs in UTF-8";
}

TEST(WindowsProgram, RedirectedAnswersAreReadInTheByteCharacterSet) {
    // The dialogue's names "曲.rcp" and "出力" typed in Shift_JIS, or in UTF-8
    // where SWAYGEN_CHARSET says so, name the files "曲.rcp" and "出力.RCP".
    struct Case {
        const char* charset;
        std::string song, out;  // the two names as typed
        std::string shown_out;  // the summary's colon and output name
    };
    const std::string sjis_song = "\x8B\xC8.rcp", sjis_out = "\x8F\x6F\x97\xCD";
    const std::string utf8_song = "\xE6\x9B\xB2.rcp", utf8_out = "\xE5\x87\xBA\xE5\x8A\x9B";
    const Case cases[] = {
        {"SWAYGEN_CHARSET=", sjis_song, sjis_out, "\x81\x46" + sjis_out + ".RCP"},
        {"SWAYGEN_CHARSET=SJIS", sjis_song, sjis_out, "\x81\x46" + sjis_out + ".RCP"},
        {"SWAYGEN_CHARSET=UTF-8", utf8_song, utf8_out, "\xEF\xBC\x9A" + utf8_out + ".RCP"},
    };
    const Bytes song = songs::make_song(songs::demo_song());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        TempDir dir;
        songs::write_file(utf8_path(utf8_song), song);
        const std::string typed = c.song + "\r\n" + c.out + "\r\nALL\r\n0\r\n10\r\n0\r\n1\r\n0\r\n0\r\n0\r\n0\r\n";
        const testing::ChildResult run = run_program({}, typed, {c.charset, "SWAYGEN_SEED=77"});
        EXPECT_EQ(run.status, 0) << run.problem << run.out;
        EXPECT_NE(run.out.find(c.shown_out + "\r\n"), std::string::npos) << run.out;
        EXPECT_TRUE(fs::exists(utf8_path(utf8_out + ".RCP")));
    }
}

}  // namespace
}  // namespace swaygen
