// The built swaygen-midi as a child process: absolute paths, the MIDI file
// and the summary through a pipe byte for byte as the in-process run gives
// them (on Windows too: the file's bytes go to standard output as binary),
// trouble as status 2 and one line on standard error, and the summary on a
// UTF-8 terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "smf_reader.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::ChildCommand;
using testing::ConsoleChild;
using testing::TempDir;

// Made absolute before any test changes folders.
const std::string SWAYGEN_MIDI = fs::absolute(SWAYGEN_MIDI_EXE).string();

// The child starts in the current folder, so a relative song name in args is found in the test's
// own folder. A test that feeds a song on standard input calls run_child itself and gives the song
// as its last argument.
testing::ChildResult run_program(const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {"SWAYGEN_CHARSET="}) {
    return testing::run_child(ChildCommand{SWAYGEN_MIDI, args, fs::current_path(), env}, "");
}

// The string is built from a range and not from a C string, so zero bytes inside a MIDI file are
// kept and the comparison covers the whole file.
std::string file_text(const fs::path& name) {
    const Bytes bytes = songs::read_file(name);
    return std::string(bytes.begin(), bytes.end());
}

// The names are relative, so this has to be called after the TempDir is made; otherwise the songs
// would land in whatever folder was current before.
void write_songs() {
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    songs::write_file("song.g36", songs::make_song(songs::g36_demo_song()));
}

TEST(BuiltMidi, TheFileAndTheSummaryAreTheInProcessBytes) {
    TempDir dir;
    write_songs();
    fs::create_directory("in-process");
    for (const char* name : {"song.rcp", "song.g36"}) {
        SCOPED_TRACE(name);
        const std::string song = fs::absolute(name).string();
        const std::string midi = fs::absolute("built.mid").string();
        const testing::ChildResult built = run_program({"--loops", "3", song, midi});
        ASSERT_EQ(built.status, 0) << built.problem << built.err;
        EXPECT_EQ(built.err, "");
        // Both runs get the same arguments because the summary repeats the song's and the output's
        // name; other paths would make the two texts differ.
        const testing::MidiResult expected =
            testing::midi_in_process({"--loops", "3", song, midi}, ConsoleCharset::cp932);
        ASSERT_EQ(expected.status, 0);
        EXPECT_EQ(built.out, expected.out) << "Shift_JIS to a pipe";
        const std::string written = file_text(midi);
        EXPECT_NO_THROW(smf::read_smf(Bytes(written.begin(), written.end())));

        // With "-" as output the MIDI bytes take standard output and the summary moves to standard
        // error, so each stream is compared by itself.
        const testing::ChildResult piped = run_program({song, "-"}, {"SWAYGEN_CHARSET=UTF-8"});
        ASSERT_EQ(piped.status, 0) << piped.problem << piped.err;
        const testing::MidiResult in_process = testing::midi_in_process({song, "-"}, ConsoleCharset::utf8);
        EXPECT_EQ(piped.out, in_process.midi_out) << "the file's bytes on standard output";
        EXPECT_EQ(piped.err, in_process.err) << "the summary on standard error";
        // Position 0 means that the MIDI header comes first, with no text ahead of it on the
        // stream.
        EXPECT_EQ(piped.out.find("MThd"), 0u);
    }
}

// A song on a pipe, as "-" or as /dev/stdin, is read once, as a file is:
// the same MIDI file and summary but for the song's name.
TEST(BuiltMidi, ASongOnAPipeIsReadOnceAsAFileIs) {
    TempDir dir;
    write_songs();
    for (const char* name : {"song.rcp", "song.g36"}) {
        SCOPED_TRACE(name);
        const std::string song = file_text(name);
        // An ordinary run from the named file gives the reference; the same song's bytes, held in
        // song, then go through the pipe.
        ASSERT_EQ(run_program({name, "file.mid"}).status, 0);
        const std::string from_file = file_text("file.mid");
        std::vector<std::vector<std::string>> lines = {{"-", "piped.mid"}};
#ifndef _WIN32
        // Windows has no such path, so there only "-" is tried.
        lines.push_back({"/dev/stdin", "piped.mid"});
#endif
        for (const auto& line : lines) {
            SCOPED_TRACE(line[0]);
            const testing::ChildResult piped =
                testing::run_child(ChildCommand{SWAYGEN_MIDI, line, fs::current_path(), {"SWAYGEN_CHARSET=UTF-8"}}, song);
            ASSERT_EQ(piped.status, 0) << piped.problem << piped.err;
            EXPECT_EQ(file_text("piped.mid"), from_file);
            // The summary has to begin with the song's line, and that line shows the name as it
            // was given, "-" or /dev/stdin.
            EXPECT_EQ(piped.out.find("曲                  ：" + line[0] + "\n"), 0u) << piped.out;
        }
        // "-" alone: the MIDI file on standard output, the summary on error.
        const testing::ChildResult filter =
            testing::run_child(ChildCommand{SWAYGEN_MIDI, {"-"}, fs::current_path(), {"SWAYGEN_CHARSET=UTF-8"}}, song);
        ASSERT_EQ(filter.status, 0) << filter.problem << filter.err;
        EXPECT_EQ(filter.out, from_file);
        EXPECT_NE(filter.err.find("MIDIファイル        ：-\n"), std::string::npos) << filter.err;
    }
    // The rule for a default output would turn a song called "-" into "-.mid". With "-" alone the
    // output is standard output instead, so no such file may appear.
    EXPECT_FALSE(fs::exists("-.mid"));
    // Not a song on the pipe: said as for a file.
    const testing::ChildResult text =
        testing::run_child(ChildCommand{SWAYGEN_MIDI, {"-", "x.mid"}, fs::current_path(), {"SWAYGEN_CHARSET=UTF-8"}},
                           std::string(3000, 'x'));
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.err, "swaygen-midi: RCP/R36ファイルではありません：-\n");
    EXPECT_FALSE(fs::exists("x.mid"));
}

TEST(BuiltMidi, TroubleEndsWithStatusTwoAndOneLineOnStandardError) {
    TempDir dir;
    write_songs();
    // The variable names no usable character set, and the message then comes out in Shift_JIS. It
    // is converted before it is compared, while the next two runs ask for utf8 and are compared
    // directly.
    const testing::ChildResult bad = run_program({"song.rcp"}, {"SWAYGEN_CHARSET=latin1"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(testing::utf8_from_cp932(bad.err),
              "swaygen-midi: 環境変数SWAYGEN_CHARSETにはCP932(SJIS, SHIFT_JIS, SHIFT-JIS, CP-932)かUTF-8(UTF8)を"
              "指定してください\n");
    const testing::ChildResult missing = run_program({"missing.rcp"}, {"SWAYGEN_CHARSET=utf8"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "swaygen-midi: ファイルオープンに失敗しました：missing.rcp\n");
    // The two arguments differ as text but lead to one file. The message names the song as it was
    // given, not the output.
    const testing::ChildResult same = run_program({"song.rcp", "./song.rcp"}, {"SWAYGEN_CHARSET=utf8"});
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(same.err, "swaygen-midi: 入力ファイルと出力ファイルは同一に出来ません：song.rcp\n");
    const testing::ChildResult usage = run_program({"--loops=0", "song.rcp"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    // Only the ASCII start of the usage is looked for, which has the same bytes in Shift_JIS and
    // in UTF-8.
    EXPECT_NE(usage.err.find("swaygen-midi ["), std::string::npos);
    // song.mid is the default output for song.rcp, so its absence shows that none of the runs
    // above went as far as making it.
    EXPECT_FALSE(fs::exists("song.mid"));
}

TEST(BuiltMidi, TheSummaryIsReadableOnAUtf8Terminal) {
    TempDir dir;
    write_songs();
    const auto child = ConsoleChild::start(ConsoleChild::Console::terminal,
                                           ChildCommand{SWAYGEN_MIDI, {"song.rcp"}, fs::current_path(),
                                                        {"SWAYGEN_CHARSET=", "LC_ALL=C.UTF-8"}});
    // A system without a pseudo-terminal skips the test instead of failing it.
    if (!child) {
        GTEST_SKIP() << "no pseudo-terminal on this system";
    }
    EXPECT_EQ(child->finish(), 0);
    // The child has finished and its file is removed, so the in-process run below makes song.mid
    // anew, as the child did.
    fs::remove("song.mid");
    // A terminal turns each line feed into a carriage return and a line feed, so the expected text
    // gets the same line ends.
    EXPECT_EQ(child->transcript(), testing::with_crlf(testing::midi_in_process({"song.rcp"}).out));
}

}  // namespace
}  // namespace swaygen
