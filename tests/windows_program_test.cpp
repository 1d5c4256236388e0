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
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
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

testing::ChildResult run_program(const std::vector<std::string>& args, const std::string& input) {
    return testing::run_child(testing::ChildCommand{PROGRAM, args, fs::current_path(), {}}, input);
}

// The files a run leaves in its folder, by name.
std::vector<std::pair<std::string, Bytes>> folder_files() {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& entry : fs::directory_iterator(".")) {
        files.emplace_back(entry.path().filename().string(), songs::read_file(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The demo song with its empty track 4 replaced by one whose event and
// comment bytes are those a text-mode stream would change: 0x0A, 0x0D and
// 0x1A; the bytes after the last track are such bytes too. A fixed velocity
// change of -7 turns the velocities 0x11 and 0x21 into 0x0A and 0x1A.
songs::SongSpec text_mode_trap_song() {
    songs::SongSpec song = songs::demo_song();
    song.tracks.at(3) = {3,
                         songs::join({songs::note(60, 0x0D, 0x1A, 0x11), songs::note(62, 0x0A, 0x0D, 0x21),
                                      songs::note(64, 0x1A, 0x0A, 0x0A), songs::measure_end(), songs::track_end()}),
                         std::nullopt, "line\r\nend\x1A"};
    song.trailing = {0x0D, 0x0A, 0x1A};
    return song;
}

TEST(WindowsProgram, RunsLikeInProcessWithCrLfConsoleText) {
    const Bytes song = songs::make_song(text_mode_trap_song());
    songs::SongSpec oversized = songs::demo_song();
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

TEST(WindowsProgram, SongBytesPassThroughInBinaryMode) {
    const songs::SongSpec trap = text_mode_trap_song();
    const Bytes song = songs::make_song(trap);
    TempDir dir;
    songs::write_file("song.rcp", song);

    ASSERT_EQ(run_program({"ALL", "song.rcp", "copy.rcp"}, "").status, 0);
    const auto tracks_end = song.end() - static_cast<std::ptrdiff_t>(trap.trailing.size());
    EXPECT_EQ(songs::read_file("copy.rcp"), Bytes(song.begin(), tracks_end));

    ASSERT_EQ(run_program({"/N", "/V-7", "4", "song.rcp", "out.rcp"}, "").status, 0);
    songs::SongSpec changed = trap;
    changed.tracks[3].events = songs::join({songs::note(60, 0x0D, 0x1A, 0x0A), songs::note(62, 0x0A, 0x0D, 0x1A),
                                            songs::note(64, 0x1A, 0x0A, 0x03), songs::measure_end(),
                                            songs::track_end()});
    changed.trailing.clear();
    EXPECT_EQ(songs::read_file("out.rcp"), songs::make_song(changed));
}

}  // namespace
}  // namespace swaygen
