// swaygen-midi in-process: the MIDI file it writes is the one the core
// writes for the song, to a named file (replaced through a temporary name), a
// link, a pipe or standard output; the summary of what was played; what it
// refuses (its command line, the song itself as output, songs it cannot read)
// without touching a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <tuple>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "console/text_set.h"
#include "midi/command_line.h"
#include "midi/midi.h"
#include "midi/midi_text.h"
#include "midi_run.h"
#include "platform/platform.h"
#include "play/song_to_midi.h"
#include "smf_reader.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::MidiResult;
using testing::TempDir;

// The default is UTF-8, so that what comes back can be compared with the literals in this file
// without conversion. The test of a bad charset variable calls midi::run_midi itself, since it has
// to pass a CharsetChoice that is marked bad.
MidiResult run_midi(const std::vector<std::string>& args, ConsoleCharset charset = ConsoleCharset::utf8) {
    return testing::midi_in_process(args, charset);
}

// This is the UTF-8 form, so it matches only runs made with the default charset of run_midi. A
// refused command line is expected to print its problem and then exactly this text.
const std::string USAGE = text::UTF8_TEXTS[text::MIDI_USAGE].data();

// A song whose second track has an endless loop (F9 .. F8 with count 0), so
// that --loops changes what is played.
songs::SongPlan looping_song() {
    songs::SongPlan song = songs::demo_song();
    // These events replace all those the second track had. F9 stands before both notes and F8
    // after the measure's end, so the whole measure repeats; the track's end follows F8 and is
    // reached once the chosen number of passes is over.
    song.tracks.at(1).events = songs::join({songs::event(0xF9, 0, 0, 0), songs::note(60, 24, 20, 100),
                                            songs::note(64, 24, 20, 90), songs::measure_end(),
                                            songs::event(0xF8, 0, 0, 0), songs::track_end()});
    return song;
}

// The reference that the runs are compared with. When a file cannot be opened, midi stays empty
// and summary keeps its defaults, so failure has to be none before the other two mean anything.
struct Direct {
    FileFailure failure = FileFailure::none;
    std::string midi;
    play::MidiSummary summary;
};

// What the core writes for the song file, called directly.
Direct direct(const std::string& song, unsigned loops) {
    // This goes straight to play::write_midi and so leaves out the command line, the naming of the
    // output and the replacing of files. What a run adds to or takes from the core's bytes shows
    // up as a difference.
    Direct result;
    const FileHandle input = open_input(song);
    std::FILE* output = testing::temporary_file();
    if (!input || output == nullptr) {
        result.failure = FileFailure::cannot_open;
        return result;
    }
    // Only the loop count is set and any other option keeps its default. That is why the result
    // can stand for a run without --text, and for one with --text=sjis.
    result.failure = play::write_midi(input.get(), output, play::MidiOptions{loops}, result.summary);
    // After writing, the position is at the end of the file, where a read would give nothing. C
    // also asks for a repositioning between writing and reading the same stream.
    std::rewind(output);
    char buffer[4096];
    // The count that fread returns decides how much is appended, so a last, partly filled buffer
    // adds no stale bytes. A file of 10000 bytes comes in as 4096, 4096 and 1808, and the next
    // read of 0 ends the loop.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, output)) > 0;) {
        result.midi.append(buffer, got);
    }
    std::fclose(output);
    return result;
}

// Zero bytes are kept because the string takes its length from the range. A MIDI file has them
// already in its header, where a copy as a C string would stop.
std::string file_text(const fs::path& name) {
    const Bytes bytes = songs::read_file(name);
    return std::string(bytes.begin(), bytes.end());
}

// Everything in the folder but the given names.
std::vector<std::string> other_files(const fs::path& dir, const std::vector<std::string>& expected) {
    // Only the folder itself is listed, not what its subfolders hold; a test that uses "sub" asks
    // for that folder separately. A name in expected that does not exist is not reported, so lists
    // may contain files that are made on some systems only.
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
            others.push_back(name);
        }
    }
    return others;
}

// The expected summary is built by the program's own text function from the numbers of the direct
// run. These comparisons therefore show that the right names, loop count and numbers reach the
// text; the wording is checked against literals in the MidiSummaryText test.
std::string summary_of(const midi::MidiCommand& command, const play::MidiSummary& summary,
                       ConsoleCharset charset = ConsoleCharset::utf8) {
    return midi::text::summary(command, summary).in(charset);
}

TEST(MidiRun, WritesTheCoresFileBesideTheSongAndItsSummary) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(looping_song()));
    songs::write_file("song.g36", songs::make_song(songs::g36_demo_song()));
    for (const std::string song : {"song.rcp", "song.g36"}) {
        SCOPED_TRACE(song);
        const MidiResult result = run_midi({song});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // midi_out holds what went to standard output as a MIDI file, which has to stay empty when
        // the output is a named file.
        EXPECT_EQ(result.midi_out, "") << "nothing on standard output's file";
        const Direct expected = direct(song, midi::DEFAULT_LOOPS);
        ASSERT_EQ(expected.failure, FileFailure::none);
        EXPECT_EQ(file_text("song.mid"), expected.midi);
        EXPECT_EQ(result.out, summary_of({song, "song.mid", midi::DEFAULT_LOOPS}, expected.summary));
        // Both songs have song.mid as their default output. Removing it makes the second pass
        // start without the file, so that pass cannot succeed by finding what the first one wrote.
        fs::remove("song.mid");
    }
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp", "song.g36"}).empty()) << "no temporary file is left";
}

TEST(MidiRun, LoopsChooseHowOftenAnEndlessLoopPlays) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(looping_song()));
    // The cases cover both spellings of the option, both ends of the range 1 to 16, a leading zero
    // (02 is read as 2) and no option, which gives 2 as well.
    for (const auto& [args, loops] : {std::pair{std::vector<std::string>{"--loops", "1"}, 1u},
                                      std::pair{std::vector<std::string>{"--loops=16"}, 16u},
                                      std::pair{std::vector<std::string>{"--loops=02"}, 2u},
                                      std::pair{std::vector<std::string>{}, 2u}}) {
        SCOPED_TRACE(loops);
        std::vector<std::string> line = args;
        line.insert(line.end(), {"song.rcp", "out.mid"});
        const MidiResult result = run_midi(line);
        ASSERT_EQ(result.status, 0) << result.err;
        const Direct expected = direct("song.rcp", loops);
        EXPECT_EQ(file_text("out.mid"), expected.midi);
        EXPECT_EQ(result.out, summary_of({"song.rcp", "out.mid", loops}, expected.summary));
    }
    // Without this check the loop above would also pass if the loop count had no effect on the
    // song, since both sides of its comparison would stay the same.
    EXPECT_NE(direct("song.rcp", 1).midi, direct("song.rcp", 16).midi) << "the fixture has an endless loop";
}

// The texts a song stores, in a MIDI file written with --text utf-8 and with
// --text sjis (as without the option).
TEST(MidiRun, TextChoosesTheCharacterSetOfTheFilesTexts) {
    TempDir dir;
    songs::SongPlan song = songs::demo_song();
    // The two character sets need different lengths for this title: 6 + 1 + 1 = 8 bytes in
    // Shift_JIS, but 9 + 1 + 3 = 13 in UTF-8, where the half-width letter takes three. A
    // conversion that kept the stored length would cut the text short.
    song.title = "\x83\x65\x83\x58\x83\x67 \xB1";  // "テスト ｱ" in Shift_JIS
    song.comment_lines = {"\x88\xEA\x8D\x73"};        // "一行"
    song.tracks.at(0).comment = "\x83\x81\x83\x8D";  // "メロ"
    // The character's two bytes, 89 and B9, are the last two values of the event. It is put in
    // front of the track's own events, so that these still follow unchanged.
    song.tracks.at(0).events = songs::join({songs::event(0xF6, 0, 0x89, 0xB9), song.tracks.at(0).events});  // "音"
    songs::write_file("song.rcp", songs::make_song(song));
    const auto contains = [](const std::string& file, const std::string& text) {
        return file.find(text) != std::string::npos;
    };
    ASSERT_EQ(run_midi({"--text", "utf-8", "song.rcp", "utf8.mid"}).status, 0);
    const std::string utf8 = file_text("utf8.mid");
    for (const char* text : {"テスト ｱ", "一行", "メロ", "音"}) {
        EXPECT_TRUE(contains(utf8, text)) << text;
    }
    // Finding the UTF-8 texts is not enough, since a file could hold both forms; the stored
    // Shift_JIS bytes of the title have to be gone.
    EXPECT_FALSE(contains(utf8, "\x83\x65\x83\x58"));
    ASSERT_EQ(run_midi({"--text=sjis", "song.rcp", "sjis.mid"}).status, 0);
    const std::string sjis = file_text("sjis.mid");
    // The Shift_JIS file is compared whole, not only by its texts, so naming the default character
    // set may not change a single byte.
    EXPECT_EQ(sjis, direct("song.rcp", midi::DEFAULT_LOOPS).midi);
    for (const char* text : {"\x83\x65\x83\x58\x83\x67 \xB1", "\x88\xEA\x8D\x73", "\x83\x81\x83\x8D", "\x89\xB9"}) {
        EXPECT_TRUE(contains(sjis, text)) << text;
    }
    EXPECT_FALSE(contains(sjis, "テスト"));
    // Both read as MIDI files, the UTF-8 one longer by its texts only.
    EXPECT_EQ(smf::read_smf(Bytes(utf8.begin(), utf8.end())).notes.size(),
              smf::read_smf(Bytes(sjis.begin(), sjis.end())).notes.size());
}

TEST(MidiRun, ADashWritesStandardOutputAndTheSummaryGoesToStandardError) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    // Shift_JIS is chosen for the summary here, so the expected text has to be built in the same
    // charset. The MIDI bytes are compared with a reference that knows nothing of the console's
    // charset.
    const MidiResult result = run_midi({"song.rcp", "-"}, ConsoleCharset::cp932);
    ASSERT_EQ(result.status, 0) << result.err;
    const Direct expected = direct("song.rcp", midi::DEFAULT_LOOPS);
    EXPECT_EQ(result.midi_out, expected.midi);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, summary_of({"song.rcp", "-", 2}, expected.summary, ConsoleCharset::cp932));
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp"}).empty()) << "no file named -";
    // "--" lets a file named "-" be written.
    ASSERT_EQ(run_midi({"--", "song.rcp", "./-"}).status, 0);
    // The path "./-" names a file called "-" in this folder, so it is read back under the bare
    // name.
    EXPECT_EQ(file_text("-"), expected.midi);
}

#ifndef _WIN32
// Everything a named pipe gives until its writer closes it, read without
// blocking so that a pipe no one opens ends the wait after a few seconds.
std::string read_pipe(const fs::path& name, std::atomic<bool>& opened) {
    // Opening a pipe for reading would normally wait until someone opens it for writing. With
    // O_NONBLOCK it returns at once, so the test can start the writer afterwards.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
    // This is set after open has returned, so the writer finds a reader in place. It is set even
    // when open failed, since the test spins on the flag and would otherwise never go on.
    opened = true;
    std::string bytes;
    if (fd < 0) {
        return bytes;
    }
    char buffer[4096];
    // Only idle passes count towards the limit, each sleeping at least one millisecond, so data
    // that keeps coming does not use it up. A read of 0 before the first byte means that no writer
    // has come yet, and -1 that nothing is there at the moment; both lead to the sleep. Once bytes
    // have arrived, 0 is the end.
    for (int waited_ms = 0; waited_ms < 5000;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 && !bytes.empty()) {
            break;  // the writer has closed it
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++waited_ms;
        }
    }
    ::close(fd);
    return bytes;
}

// An output that is a device or a named pipe (a player reading one, or
// /dev/stdout) is written into, not replaced by a renamed temporary file.
TEST(MidiRun, ANamedPipeIsWrittenIntoAndStaysAPipe) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    ASSERT_EQ(::mkfifo("player", 0600), 0);
    std::atomic<bool> opened{false};
    std::string heard;
    // The reader runs in its own thread because a pipe holds a limited amount: a writer that fills
    // it waits until somebody reads. The run below would then never return if the reading came
    // after it.
    std::thread reader([&] { heard = read_pipe("player", opened); });
    while (!opened) {
        std::this_thread::yield();
    }
    const MidiResult result = run_midi({"song.rcp", "player"});
    // The join comes before heard is looked at, since the other thread writes that string without
    // a lock. It also comes before any check could leave the test, as destroying a thread that is
    // still joinable ends the program.
    reader.join();
    EXPECT_EQ(result.status, 0) << result.err;
    // A rename over the pipe would have left a regular file under this name.
    EXPECT_TRUE(fs::is_fifo("player")) << "the pipe is still there";
    EXPECT_EQ(heard, direct("song.rcp", midi::DEFAULT_LOOPS).midi);
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp", "player"}).empty());
}

// OUT is written as swaygen-diff writes its picture: a link leads to the
// file that is replaced or made, and stays a link; a failed run leaves the
// file it leads to as it was; a device is written in place.
TEST(MidiRun, ALinkLeadsToTheFileWrittenAndADeviceIsWrittenInPlace) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    songs::write_file("text.txt", Bytes(2000, 'x'));
    const std::string midi = direct("song.rcp", midi::DEFAULT_LOOPS).midi;
    fs::create_directory("sub");
    songs::write_file("sub/old.mid", Bytes{'o', 'l', 'd'});
    // A link's target is taken relative to the folder the link is in, here the test's own folder.
    // The second link leads to a file that does not exist yet.
    fs::create_symlink("sub/old.mid", "link.mid");
    fs::create_symlink("sub/new.mid", "dangling.mid");
    for (const auto& [link, target] : {std::pair{"link.mid", "sub/old.mid"}, std::pair{"dangling.mid", "sub/new.mid"}}) {
        SCOPED_TRACE(link);
        // This is noted before the failing run, because it decides what that run has to leave
        // behind: the old bytes for link.mid, no file at all for dangling.mid.
        const bool was_there = fs::exists(target);
        // The failing run comes first, while the target still is as it was set up. After the good
        // run below there would be no old content left to check.
        EXPECT_EQ(run_midi({"text.txt", link}).status, 2);
        EXPECT_TRUE(fs::is_symlink(link));
        if (was_there) {
            EXPECT_EQ(file_text(target), "old") << "the file is kept as it was";
        } else {
            EXPECT_FALSE(fs::exists(target)) << "a file made for the run is removed again";
        }
        const MidiResult result = run_midi({"song.rcp", link});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(fs::is_symlink(link)) << "the link is not replaced";
        // Comparing inside EXPECT_TRUE reports a mismatch without printing two binary files. Other
        // tests here do the same with long contents.
        EXPECT_TRUE(file_text(target) == midi);
    }
    EXPECT_TRUE(other_files("sub", {"old.mid", "new.mid"}).empty()) << "no temporary file is left";
    // A device of its own (the null device's numbers), where the tests may make one.
    if (::mknod("null.mid", S_IFCHR | 0600, makedev(1, 3)) == 0) {
        EXPECT_EQ(run_midi({"song.rcp", "null.mid"}).status, 0);
        // If the device had been replaced by a renamed file, this name would now be a regular
        // file.
        EXPECT_TRUE(fs::is_character_file("null.mid"));
    }
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp", "text.txt", "sub", "link.mid", "dangling.mid", "null.mid"}).empty());
}
#endif

// The temporary name is short, so that an OUT as long as a folder entry may
// be is made and then replaced.
TEST(MidiRun, AnOutputAsLongAsAFolderEntryIsMadeAndReplaced) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    const std::string midi = direct("song.rcp", midi::DEFAULT_LOOPS).midi;
    // The name is 250 + 4 = 254 bytes long, one below the 255 that common file systems allow. A
    // temporary name made by adding a suffix of two or more characters to it would not fit.
    const std::string long_name = std::string(250, 'm') + ".mid";
    // The first pass makes the file and the second finds it there and replaces it; the strings
    // only label the trace.
    for (const char* time : {"new", "replaced"}) {
        SCOPED_TRACE(time);
        const MidiResult result = run_midi({"song.rcp", long_name});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(file_text(long_name) == midi);
    }
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp", long_name}).empty()) << "no temporary file is left";
}

#ifndef _WIN32
// A replaced file keeps what the user set on it: its mode and, where the
// tests may set them (as root), its owner and group, through a link too.
TEST(MidiRun, AReplacedFileKeepsItsModeOwnerAndGroup) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    const std::string midi = direct("song.rcp", midi::DEFAULT_LOOPS).midi;
    // The link dangles until the loop writes out.mid for the first time. Both names lead to that
    // one file, so the checks below look at out.mid whichever name the run was given.
    fs::create_symlink("out.mid", "link.mid");
    for (const char* name : {"out.mid", "link.mid"}) {
        for (const mode_t mode : {0600u, 0640u, 0604u, 0660u, 0666u, 0700u}) {
            // The mode is shown in decimal: 0600 appears as 384 and 0640 as 416.
            SCOPED_TRACE(std::string(name) + ", mode " + std::to_string(mode));
            // The old content is put back in each pass, so that finding the MIDI bytes afterwards
            // proves that this pass wrote them. The mode is set after that, when the file is sure
            // to exist.
            songs::write_file("out.mid", Bytes{'o', 'l', 'd'});
            ASSERT_EQ(::chmod("out.mid", mode), 0);
            // Giving a file away normally takes root's rights. The result is kept, so that owner
            // and group are checked only where the change really took place.
            const bool owned = ::chown("out.mid", 1234, 5678) == 0;
            const MidiResult result = run_midi({"song.rcp", name});
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_TRUE(file_text("out.mid") == midi);
            struct stat status {};
            ASSERT_EQ(::stat("out.mid", &status), 0);
            // The mask drops the bits for the file's type and keeps the permissions together with
            // the set-user, set-group and sticky bits, so an added special bit would be noticed
            // too.
            EXPECT_EQ(status.st_mode & 07777, mode);
            if (owned) {
                EXPECT_EQ(status.st_uid, 1234u);
                EXPECT_EQ(status.st_gid, 5678u);
            }
        }
    }
    EXPECT_TRUE(fs::is_symlink("link.mid"));
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp", "out.mid", "link.mid"}).empty()) << "no temporary file is left";
}

// What replaces a private file is never shown to more users than the file
// was, also while it is written.
TEST(MidiRun, AReplacedFileHasItsModeBeforeItsFirstByteIsWritten) {
    TempDir dir;
    songs::write_file("private.mid", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod("private.mid", 0600), 0);
    mode_t seen = 0;
    // write_whole_file is called directly because its callback is the one place where the file can
    // be looked at while it is being written. The callback reads the mode from the open stream
    // before it puts out a byte, and its result says whether the writing worked.
    EXPECT_TRUE(platform::write_whole_file("private.mid", [&seen](std::FILE* file) {
        struct stat status {};
        // A failed fstat gives 0, the value seen also starts with, so neither that nor a callback
        // that never runs can pass for 0600.
        seen = ::fstat(fileno(file), &status) == 0 ? status.st_mode & 07777 : 0;
        return std::fputs("new", file) >= 0;
    }));
    EXPECT_EQ(seen, 0600u);
    EXPECT_EQ(file_text("private.mid"), "new");
}
#endif

// A file of several names is written into, so that every name still names
// it; a run that fails leaves it as it was, and no temporary file is left.
TEST(MidiRun, AFileOfSeveralNamesIsWrittenIntoForAllOfThem) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(looping_song()));
    songs::write_file("text.txt", Bytes(2000, 'x'));
    // The old content is longer than the new, so writing into the file without cutting it to its
    // new length would leave a tail of "o" and fail the comparisons below.
    songs::write_file("out.mid", Bytes(100000, 'o'));  // longer than the MIDI file
    fs::create_directory("sub");
    std::error_code no_links;
    fs::create_hard_link("out.mid", "sub/other.mid", no_links);
    if (no_links) {
        GTEST_SKIP() << "no hard links on this file system";
    }
    // The failing run comes before the good ones, while the old 100000 bytes are still there to be
    // compared.
    EXPECT_EQ(run_midi({"text.txt", "out.mid"}).status, 2);
    EXPECT_TRUE(songs::read_file("sub/other.mid") == Bytes(100000, 'o')) << "a failed run leaves it as it was";
    // The second pass writes over what the first one made, with other contents, so a pass that
    // wrote nothing would be noticed.
    for (const unsigned loops : {1u, 16u}) {
        SCOPED_TRACE(loops);
        const MidiResult result = run_midi({"--loops=" + std::to_string(loops), "song.rcp", "out.mid"});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string midi = direct("song.rcp", loops).midi;
        EXPECT_TRUE(file_text("out.mid") == midi);
        EXPECT_TRUE(file_text("sub/other.mid") == midi) << "the other name names the written file";
        // Equal bytes would also be found in two separate copies. This asks whether both names
        // still lead to the same file.
        EXPECT_TRUE(fs::equivalent("out.mid", "sub/other.mid")) << "still one file";
    }
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp", "text.txt", "out.mid", "sub"}).empty());
    EXPECT_TRUE(other_files("sub", {"other.mid"}).empty()) << "no temporary file is left";
}

// A read-only file is refused as a shell's redirect refuses it, also where
// permissions do not bind the user (root): the write failure, nothing
// touched.
TEST(MidiRefusal, AReadOnlyOutputIsNotWritten) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    songs::write_file("out.mid", Bytes{'o', 'l', 'd'});
    // These are the write bits of owner, group and others together. With the remove option only
    // they are cleared, and the rest of the mode stays.
    const auto no_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions("out.mid", no_write, fs::perm_options::remove);
    // The permissions are read back instead of computed, because systems differ in what they keep
    // of a mode. Each run is then held to what was really set.
    const fs::perms before = fs::status("out.mid").permissions();
    std::vector<std::string> names = {"out.mid"};
#ifndef _WIN32
    fs::create_symlink("out.mid", "link.mid");
    names.push_back("link.mid");
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const MidiResult result = run_midi({"song.rcp", name});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // The message gives the name from the command line, so for the link it says link.mid and
        // not the file behind it.
        EXPECT_EQ(result.err, "swaygen-midi: ファイル書き込みに失敗しました：" + name + "\n");
        EXPECT_EQ(file_text("out.mid"), "old");
        EXPECT_EQ(fs::status("out.mid").permissions(), before);
    }
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp", "out.mid", "link.mid"}).empty()) << "no temporary file";
    // The file is made writable again at the end, since Windows does not delete a read-only file.
    fs::permissions("out.mid", fs::perms::owner_write, fs::perm_options::add);
}

TEST(MidiRefusal, TheSongItselfUnderAnySpellingIsNeverTheOutput) {
    TempDir dir;
    const Bytes song = songs::make_song(songs::demo_song());
    songs::write_file("song.rcp", song);
    songs::write_file("song.mid", song);  // a song that is named like a MIDI file
    fs::create_directory("sub");
    std::error_code no_links;
    fs::create_hard_link("song.rcp", "sub/hard.rcp", no_links);
    // The target is relative to "sub", where the link is, so "../song.rcp" leads back to the song
    // in the test's folder. Failing to make a link is no error here; the loop below leaves out
    // those that are missing.
    fs::create_symlink("../song.rcp", "sub/soft.rcp", no_links);
    // The cases spell one file in different ways: by default name, letter case, relative and
    // absolute path, and links. SONG.RCP has to be refused even where the file system tells upper
    // from lower case and no such file exists, so asking whether two existing files are the same
    // is not enough for it.
    const std::vector<std::vector<std::string>> lines = {
        {"song.mid"},  // its default output is itself
        {"song.rcp", "song.rcp"},
        {"song.rcp", "SONG.RCP"},
        {"song.rcp", "./song.rcp"},
        {"song.rcp", "sub/../song.rcp"},
        {"song.rcp", fs::absolute("song.rcp").string()},
        {"song.rcp", "sub/hard.rcp"},
        {"song.rcp", "sub/soft.rcp"},
    };
    for (const auto& line : lines) {
        // exists follows a link, so this leaves out both a link that could not be made and one
        // that leads nowhere. Cases that need no link are always run.
        if (line.size() == 2 && line[1].starts_with("sub/") && !fs::exists(line[1])) {
            continue;  // no links on this file system
        }
        SCOPED_TRACE(::testing::PrintToString(line));
        const MidiResult result = run_midi(line);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // line[0] is the song, so the message names the song whatever spelling the output had.
        EXPECT_EQ(result.err, "swaygen-midi: 入力ファイルと出力ファイルは同一に出来ません：" + line[0] + "\n");
        EXPECT_EQ(songs::read_file("song.rcp"), song);
        EXPECT_EQ(songs::read_file("song.mid"), song);
    }
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp", "song.mid", "sub"}).empty());
}

// A file named like its default output that is no song is refused as none:
// that is its trouble, whatever its name. A song of that name is the same file.
TEST(MidiRefusal, AFileThatIsItsOwnDefaultOutputIsSaidToBeNoSongWhenItIsNone) {
    TempDir dir;
    const Bytes smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    const Bytes rcp = songs::make_song(songs::demo_song());
    const Bytes g36 = songs::make_song(songs::g36_demo_song());
    // The start of the file decides between the two messages. almost.mid is one byte shorter than
    // MAGIC_SIZE and is no song. cut.mid has only the first 100 bytes of a G36 song, yet counts as
    // one: it is refused as its own output before the missing rest could be reported.
    struct Case {
        std::string name;
        Bytes bytes;
        std::string message;
    } const cases[] = {
        {"tune.mid", smf, "RCP/R36ファイルではありません"},
        {"long.mid", Bytes(5000, 'x'), "RCP/R36ファイルではありません"},
        {"empty.mid", {}, "RCP/R36ファイルではありません"},
        {"almost.mid", Bytes(rcp.begin(), rcp.begin() + MAGIC_SIZE - 1), "RCP/R36ファイルではありません"},
        {"rcp.mid", rcp, "入力ファイルと出力ファイルは同一に出来ません"},
        {"g36.mid", g36, "入力ファイルと出力ファイルは同一に出来ません"},
        {"cut.mid", Bytes(g36.begin(), g36.begin() + 100), "入力ファイルと出力ファイルは同一に出来ません"},
    };
    // All files are written before the first run, so the count at the end can be compared with the
    // number of cases; one more file in the folder would make it differ.
    for (const Case& c : cases) {
        songs::write_file(c.name, c.bytes);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No output is given, and a song named x.mid has x.mid as its default output, so input and
        // output are the same file in each case.
        const MidiResult result = run_midi({c.name});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "swaygen-midi: " + c.message + "：" + c.name + "\n");
        EXPECT_TRUE(songs::read_file(c.name) == c.bytes) << "the file is kept as it was";
    }
    // With no expected names, other_files returns everything in the folder, which has to be one
    // file for each case.
    EXPECT_EQ(other_files(dir.path(), {}).size(), std::size(cases)) << "no file is made";
}

TEST(MidiRefusal, ASongThatCannotBeReadLeavesNoFileAndAnOldOneAsItWas) {
    TempDir dir;
    const Bytes song = songs::make_song(songs::demo_song());
    songs::write_file("song.rcp", song);
    songs::write_file("short.rcp", Bytes(song.begin(), song.begin() + 1000));
    // Only the last 10 bytes are missing, so the trouble shows up at the very end of the song. A
    // run that wrote while still reading would have put out nearly a whole file by then.
    songs::write_file("cut.rcp", Bytes(song.begin(), song.end() - 10));
    songs::write_file("text.txt", Bytes(2000, 'x'));
    songs::SongPlan oversized = songs::demo_song();
    // Only the size stored for the fifth track is set differently; the rest is the demo song, so
    // this field alone brings about the message for a track that is too large.
    oversized.tracks[4].size_field = 43;
    songs::write_file("large.rcp", songs::make_song(oversized));
    const Bytes g36 = songs::make_song(songs::g36_demo_song());
    songs::write_file("short.g36", Bytes(g36.begin(), g36.begin() + 2000));
    struct Case {
        std::string song;
        std::string message;
    } const cases[] = {
        {"missing.rcp", "ファイルオープンに失敗しました：missing.rcp"},
        {"short.rcp", "ファイル読み込みに失敗しました：short.rcp"},
        {"text.txt", "RCP/R36ファイルではありません：text.txt"},
        {"cut.rcp", "ファイル読み込みに失敗しました：cut.rcp"},
        {"large.rcp", "トラックのデータサイズが大き過ぎて処理出来ません：large.rcp"},
        {"short.g36", "ファイル読み込みに失敗しました：short.g36"},
    };
    songs::write_file("old.mid", Bytes{'o', 'l', 'd'});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        // Each song is tried with a file that exists, one that does not, and standard output. The
        // message has to be the same for all three, since it speaks of the song.
        for (const std::string output : {"old.mid", "new.mid", "-"}) {
            const MidiResult result = run_midi({c.song, output});
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "swaygen-midi: " + c.message + "\n");
            EXPECT_EQ(result.midi_out, "") << "the whole song is read before a byte goes out";
        }
        EXPECT_EQ(file_text("old.mid"), "old");
    }
    // new.mid is left out of the expected names on purpose: if a failed run had made it and left
    // it there, it would be listed here.
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp", "short.rcp", "cut.rcp", "text.txt", "large.rcp", "short.g36",
                                         "old.mid"})
                    .empty())
        << "no half-written or temporary file";
}

// A MIDI file holds at most 65535 chunks: a G36 song of 65535 tracks, with
// the conductor one more, is refused for that; one track fewer is written.
TEST(MidiRefusal, ASongOfMoreTracksThanAMidiFileHoldsWithItsConductorIsRefusedForThat) {
    TempDir dir;
    // With the conductor, 65534 tracks make 65535 chunks, the most that the header's 16-bit count
    // can hold. 65535 tracks would make 65536, which no longer fits.
    for (const unsigned tracks : {65534u, 65535u}) {
        SCOPED_TRACE(tracks);
        songs::SongPlan song;
        song.format = SongFormat::g36;
        song.g36_track_count = static_cast<std::uint16_t>(tracks);
        // Every track plays a note, so that none is an empty track.
        const songs::TrackPlan track{0, songs::join({songs::g36::note(60, 4, 2, 100), songs::g36::track_end()}),
                                     std::nullopt, ""};
        // All tracks are copies of one short track, which keeps the song small for its number of
        // tracks. They take the place of whatever tracks the plan had.
        song.tracks.assign(tracks, track);
        songs::write_file("many.g36", songs::make_song(song));
        const MidiResult result = run_midi({"many.g36"});
        if (tracks == 65535) {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, "swaygen-midi: トラックが多過ぎて処理出来ません"
                                  "（MIDIファイルのトラックはコンダクタートラックを含めて65535まで）：many.g36\n");
            EXPECT_FALSE(fs::exists("many.mid"));
        } else {
            ASSERT_EQ(result.status, 0) << result.err;
            const Bytes midi = songs::read_file("many.mid");
            // The header chunk is 14 bytes long; checking that first keeps the two indexes below
            // inside the data.
            ASSERT_GE(midi.size(), 14u);
            // The number of tracks stands at offsets 10 and 11 with the high byte first, so the
            // expected value is 255 * 256 + 255.
            EXPECT_EQ(midi[10] * 256 + midi[11], 65535) << "the chunks the header counts";
            // The next pass checks that many.mid does not exist, which would fail on a file left
            // over from this one.
            fs::remove("many.mid");
        }
    }
}

TEST(MidiRefusal, AnOutputThatCannotBeWrittenIsTrouble) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    fs::create_directory("folder.mid");
    // One output lies in a folder that does not exist, the other is itself a folder. Both end in
    // the same write failure, named as given.
    for (const std::string output : {"missing/out.mid", "folder.mid"}) {
        SCOPED_TRACE(output);
        const MidiResult result = run_midi({"song.rcp", output});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "swaygen-midi: ファイル書き込みに失敗しました：" + output + "\n");
    }
    EXPECT_TRUE(fs::is_empty("folder.mid"));
    EXPECT_TRUE(other_files(dir.path(), {"song.rcp", "folder.mid"}).empty());
}

TEST(MidiCommandLine, AnythingButASongAnOutputAndKnownOptionsShowsTheUsage) {
    TempDir dir;
    const std::string operands = "swaygen-midi: 曲を1つと、書き出すMIDIファイルを1つまで指定してください\n";
    const std::string loops = "swaygen-midi: ループの回数は1～16で指定してください：";
    const std::string text_problem = "swaygen-midi: 文字コードは sjis か utf-8 で指定してください：";
    // The problem quotes a different part of the command line for each kind of trouble. An unknown
    // option is shown whole, as --loopsy=2. A missing value shows the option without its "=", so
    // --loops= becomes --loops. A bad value is shown alone, as 17 or 2x.
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    } const cases[] = {
        {{}, operands},
        {{"a.rcp", "b.mid", "c.mid"}, operands},
        {{"", "b.mid"}, operands},
        {{"a.rcp", ""}, operands},
        {{"--frob", "a.rcp"}, "swaygen-midi: 知らないオプションです：--frob\n"},
        {{"-l", "2", "a.rcp"}, "swaygen-midi: 知らないオプションです：-l\n"},
        {{"--loopsy=2", "a.rcp"}, "swaygen-midi: 知らないオプションです：--loopsy=2\n"},
        {{"a.rcp", "--loops"}, "swaygen-midi: 値がありません：--loops\n"},
        {{"--loops=", "a.rcp"}, "swaygen-midi: 値がありません：--loops\n"},
        {{"--loops", "0", "a.rcp"}, loops + "0\n"},
        {{"--loops", "17", "a.rcp"}, loops + "17\n"},
        {{"--loops", "-2", "a.rcp"}, loops + "-2\n"},
        {{"--loops=100", "a.rcp"}, loops + "100\n"},
        {{"--loops=2x", "a.rcp"}, loops + "2x\n"},
        {{"--loops= 2", "a.rcp"}, loops + " 2\n"},
        {{"--loops=+2", "a.rcp"}, loops + "+2\n"},
        {{"a.rcp", "--text"}, "swaygen-midi: 値がありません：--text\n"},
        {{"--text=", "a.rcp"}, "swaygen-midi: 値がありません：--text\n"},
        {{"--text", "UTF-8", "a.rcp"}, text_problem + "UTF-8\n"},
        {{"--text=utf8", "a.rcp"}, text_problem + "utf8\n"},
        {{"--text=shift_jis", "a.rcp"}, text_problem + "shift_jis\n"},
        {{"--all-tracks=1", "a.rcp"}, "swaygen-midi: 知らないオプションです：--all-tracks=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // a.rcp does not exist, and still no case expects a message about opening it: the command
        // line is judged before any file is looked at.
        const MidiResult result = run_midi(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.problem + USAGE);
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no file is made";
}

TEST(MidiCommandLine, HelpVersionAndTheEndOfOptions) {
    TempDir dir;
    // The unknown option after --help does not turn this into an error, and the song, which does
    // not exist, is not missed.
    const MidiResult help = run_midi({"a.rcp", "--help", "--frob"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, USAGE);
    const MidiResult version = run_midi({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "swaygen-midi (Driftwell) " SWAYGEN_VERSION "\n");
    songs::write_file("-song.rcp", songs::make_song(songs::demo_song()));
    // After "--" the remaining arguments are the song and the output even though they begin with
    // dashes. The run therefore writes a file that is called --help and does not show the usage.
    const MidiResult ended = run_midi({"--loops=3", "--", "-song.rcp", "--help"});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_TRUE(fs::exists("--help"));
    EXPECT_EQ(file_text("--help"), direct("-song.rcp", 3).midi);
}

TEST(MidiCommandLine, TheDefaultOutputIsTheSongWithItsExtensionReplaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"song.rcp", "song.mid"},         {"SONG.R36", "SONG.mid"},         {"a.b.g36", "a.b.mid"},
        {"song", "song.mid"},             {"song.", "song.mid"},            {".rcp", ".rcp.mid"},
        {"dir.x/song", "dir.x/song.mid"}, {"dir.x/.g18", "dir.x/.g18.mid"}, {"/tmp/d/s.rcp", "/tmp/d/s.mid"},
        {"曲.rcp", "曲.mid"},             {"song.mid", "song.mid"},
    };
    // The extension starts at the last dot of the last part of the path. A dot in a folder's name
    // does not count (dir.x/song), nor does one that begins the name (.rcp becomes .rcp.mid). A
    // dot at the very end is replaced, so "song." does not get two. song.mid stays as it is, which
    // is why a song of that name is refused without an output.
    for (const auto& [song, midi] : cases) {
        EXPECT_EQ(midi::midi_name(song), midi) << song;
        const midi::CommandLine line = midi::read_command_line({song});
        EXPECT_EQ(line.action, midi::Action::write);
        EXPECT_EQ(line.command.output, midi) << song;
        EXPECT_EQ(line.command.loops, 2u);
    }
#ifdef _WIN32
    EXPECT_EQ(midi::midi_name("dir.x\\song"), "dir.x\\song.mid");
#else
    // With the backslash as an ordinary character the whole string is one name, and its last dot
    // is the one after "dir". Everything from there on, "x\song" included, is replaced.
    EXPECT_EQ(midi::midi_name("dir.x\\song"), "dir.mid") << "a backslash is part of a POSIX name";
#endif
}

TEST(MidiSummaryText, SaysTheLengthCountsAndEveryPlaceNotPlayedAsStored) {
    play::MidiSummary summary = testing::summary_of_every_place();
    summary.gsd_file = "\x89\xb9.GSD";  // "音" in Shift_JIS
    summary.gsd_file_b = "PORTB.GSD";
    // The header counts more tracks than the file holds, which is what brings up the line about
    // the header; the empty summary below must not show it.
    summary.tracks_counted = 36;
    summary.tracks_in_file = 30;
    // A list of places is cut after eight entries and the rest is only counted. The tracks cut
    // short show eight places and "ほか2か所", so they stand for ten.
    EXPECT_EQ(summary_of({"in.rcp", "out.mid", 4}, summary),
              "曲                  ：in.rcp\n"
              "MIDIファイル        ：out.mid\n"
              "タイトル            ：Demo 曲\n"
              "------------------------------------------------------------\n"
              "演奏時間            ：2分05秒\n"
              "ノートのあるトラック：3\n"
              "ノート              ：1234\n"
              "無限ループ          ：2か所、それぞれ4回演奏：トラック 2 の小節 1、トラック 5 の小節 17\n"
              "追えなかった小節    ：トラック 3 の小節 9\n"
              "打ち切ったトラック  ：トラック 1 の小節 100001、トラック 2 の小節 100002、トラック 3 の小節 100003、"
              "トラック 4 の小節 100004、トラック 5 の小節 100005、トラック 6 の小節 100006、トラック 7 の小節 100007、"
              "トラック 8 の小節 100008、ほか2か所\n"
              "コントロールファイル：SOUND.CM6、音.GSD、PORTB.GSD（読み込んでいません）\n"
              "ヘッダーのトラック数：36（ファイルにあるのは30トラック、それを演奏しました）\n"
              "テンポが0なので、120として演奏しました\n"
              "四分音符の分解能（タイムベース）が0なので、48として演奏しました\n");
    // A summary with its default values stands for a song in which nothing was played and nothing
    // went wrong. The lists then say "なし", while the lines about tempo, control files and header
    // are left out entirely.
    const play::MidiSummary nothing;
    const std::string none = summary_of({"in.rcp", "-", 2}, nothing);
    EXPECT_NE(none.find("演奏時間            ：0分00秒\n"), std::string::npos) << none;
    EXPECT_NE(none.find("無限ループ          ：なし\n追えなかった小節    ：なし\n打ち切ったトラック  ：なし\n"),
              std::string::npos)
        << none;
    EXPECT_EQ(none.find("テンポ"), std::string::npos);
    EXPECT_EQ(none.find("コントロールファイル"), std::string::npos) << "no line when the song names none";
    // A tick count beyond a MIDI file's is said with its value.
    for (const unsigned stored : {0x8000u, 0xFFFFu}) {
        // 0x8000 is 32768, the first value beyond the 32767 a MIDI file can hold, and 0xFFFF is
        // the largest that fits 16 bits. With such a value the text gives the number, and the
        // wording for a stored 0 must not appear with it.
        play::MidiSummary beyond;
        beyond.ticks_defaulted = true;
        beyond.stored_ticks_per_quarter = stored;
        const std::string shown = summary_of({"a", "b", 2}, beyond);
        EXPECT_NE(shown.find("\n四分音符の分解能（タイムベース）が" + std::to_string(stored) +
                             "で、MIDIファイルに書ける32767を超えるので、48として演奏しました\n"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(shown.find("が0なので"), std::string::npos) << shown;
    }
    EXPECT_EQ(none.find("ヘッダー"), std::string::npos) << "no line when the file holds every track counted";
    play::MidiSummary gsd_only;
    gsd_only.gsd_file = "A.GSD";
    EXPECT_NE(summary_of({"a", "b", 2}, gsd_only).find("コントロールファイル：A.GSD（読み込んでいません）\n"),
              std::string::npos);
    // The length is rounded to the nearest second, with half a second going up, before it is split
    // into minutes: 59.5 seconds become 60 and show as 1分00秒, not as 0分60秒. There are no hours, so
    // 36000 seconds show as 600分00秒.
    for (const auto& [microseconds, shown] : {std::pair{499'999ull, "0分00秒"}, std::pair{500'000ull, "0分01秒"},
                                              std::pair{59'500'000ull, "1分00秒"},
                                              std::pair{36'000'000'000ull, "600分00秒"}}) {
        play::MidiSummary timed;
        timed.length_microseconds = microseconds;
        EXPECT_NE(summary_of({"a", "b", 2}, timed).find(std::string("：") + shown + "\n"), std::string::npos)
            << microseconds;
    }
}

// Every text swaygen-midi shows, in both character sets: the system's
// converter turns the Shift_JIS form into the UTF-8 one.
TEST(MidiCharsets, EveryTextHasItsShiftJisForm) {
    namespace texts = midi::text;
    // Texts are collected here and compared in one loop at the end. A new text, problem or failure
    // has to be added to these lists by hand, or its Shift_JIS form goes unchecked.
    std::vector<texts::Text> all = {texts::usage(), texts::version("1.2.3"), texts::bad_charset(),
                                    texts::same_file("a.rcp"), texts::not_written("a.mid")};
    for (const auto problem : {midi::CommandLineProblem::unknown_option, midi::CommandLineProblem::missing_value,
                               midi::CommandLineProblem::bad_loops, midi::CommandLineProblem::bad_text,
                               midi::CommandLineProblem::operands}) {
        midi::CommandLine line;
        line.problem = problem;
        line.argument = "--x";
        all.push_back(texts::bad_command_line(line));
    }
    for (const auto failure : {FileFailure::cannot_open, FileFailure::read_failure, FileFailure::not_rcp,
                               FileFailure::too_large, FileFailure::too_many_tracks}) {
        all.push_back(texts::read_problem(failure, "a.rcp"));
    }
    play::MidiSummary summary;
    summary.title = "\x83\x66\x83\x82 \xB6\xC5";  // "デモ ｶﾅ"
    summary.endless_loops = {{1, 2}};
    // Nine places are one more than a list shows, so the words that count the remaining places are
    // compared as well.
    summary.measures_not_followed = std::vector<play::SongPlace>(9, {3, 4});
    summary.tracks_cut = {{5, 6}};
    summary.tempo_defaulted = true;
    summary.ticks_defaulted = true;
    // A value above 32767 picks the longer of the two sentences about the timebase, the one that
    // gives the stored number.
    summary.stored_ticks_per_quarter = 40000;
    summary.cm6_file = "\x83\x54\x83\x45\x83\x93\x83\x68.CM6";  // "サウンド.CM6"
    summary.tracks_counted = 18;
    summary.tracks_in_file = 2;
    all.push_back(texts::summary({"a.rcp", "a.mid", 2}, summary));
    // The empty summary adds the wording for lists without entries, which the filled one above
    // does not show.
    all.push_back(texts::summary({"a.rcp", "a.mid", 2}, play::MidiSummary{}));
    for (const texts::Text& text : all) {
        const std::string utf8 = text.in(ConsoleCharset::utf8);
        // Without this, a text missing in both character sets would pass, since two empty strings
        // are equal.
        EXPECT_FALSE(utf8.empty());
        EXPECT_EQ(testing::utf8_from_cp932(text.in(ConsoleCharset::cp932)), utf8);
    }
}

TEST(MidiCharsets, ABadCharsetVariableIsTroubleBeforeAnyFileIsTouched) {
    TempDir dir;
    songs::write_file("song.rcp", songs::make_song(songs::demo_song()));
    std::ostringstream out;
    std::ostringstream err;
    CharsetChoice bad;
    bad.bad = true;
    // The stream for a MIDI file on standard output is null, as the run has to end on the bad
    // choice before there is anything to write. The song is a good one, so the variable is the
    // only trouble.
    EXPECT_EQ(midi::run_midi({"song.rcp"}, {out, err, nullptr}, bad), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(testing::utf8_from_cp932(err.str()),
              "swaygen-midi: 環境変数SWAYGEN_CHARSETにはCP932(SJIS, SHIFT_JIS, SHIFT-JIS, CP-932)かUTF-8(UTF8)を"
              "指定してください\n");
    EXPECT_FALSE(fs::exists("song.mid"));
}

// The bundled example songs are the builder's, and play as a small band: a
// real tempo and timebase (none replaced), four named tracks with notes on
// channels 1, 2, 3 and 10, six seconds long, the G36 one at ten times the
// timebase playing the same notes.
TEST(ExampleSongs, AreTheBuildersSongsAndPlayAsABand) {
#ifdef _WIN32
    GTEST_SKIP() << "the examples folder is read by the Linux build";
#else
    const std::pair<const char*, songs::SongPlan> examples[] = {{"demo.rcp", songs::demo_song()},
                                                                {"demo.g36", songs::g36_demo_song()}};
    // The first example fills this and the second is compared with it, so the order of the
    // examples matters only in that the list is empty on the first pass.
    std::vector<smf::Note> rcp_notes;
    for (const auto& [name, plan] : examples) {
        SCOPED_TRACE(name);
        const Bytes bundled = songs::read_file(fs::path(SWAYGEN_EXAMPLES) / name);
        EXPECT_TRUE(bundled == songs::make_song(plan)) << "regenerate it with make_demo";
        const testing::MidiRun run = testing::midi_of(bundled);
        ASSERT_EQ(run.failure, FileFailure::none);
        EXPECT_FALSE(run.summary.tempo_defaulted);
        EXPECT_FALSE(run.summary.ticks_defaulted);
        EXPECT_EQ(run.summary.tracks_with_notes, 4u);
        EXPECT_EQ(run.summary.length_microseconds, 6'000'000u);
        const smf::Song played = smf::read_smf(run.midi);
        EXPECT_EQ(played.division, plan.timebase);
        std::set<unsigned> channels;
        for (const smf::Note& note : played.notes) {
            channels.insert(note.channel);
        }
        // Channels are counted from 0 in the file, so 9 here is the channel that musicians call
        // 10.
        EXPECT_EQ(channels, (std::set<unsigned>{0, 1, 2, 9}));
        for (std::size_t t = 0; t < 4; ++t) {
            EXPECT_FALSE(plan.tracks[t].comment.empty()) << "track " << t + 1 << " has a name";
        }
        std::vector<smf::Note> scaled = played.notes;
        for (smf::Note& note : scaled) {
            // Both songs are brought to 48 ticks per quarter. At a division of 480, tick 240
            // becomes 240 * 48 / 480 = 24. The multiplication has to come first, because 240 / 480
            // in whole numbers is 0. The cast keeps the arithmetic signed.
            note.start = note.start * 48 / static_cast<long>(played.division);
            note.end = note.end * 48 / static_cast<long>(played.division);
        }
        if (rcp_notes.empty()) {
            rcp_notes = scaled;
        } else {
            // The loop indexes both lists by the same n, so unequal lengths have to stop the test
            // here. The notes also have to come in the same order in both songs, as they are
            // compared position by position.
            ASSERT_EQ(scaled.size(), rcp_notes.size());
            for (std::size_t n = 0; n < scaled.size(); ++n) {
                EXPECT_EQ(std::tie(scaled[n].channel, scaled[n].key, scaled[n].velocity, scaled[n].start, scaled[n].end),
                          std::tie(rcp_notes[n].channel, rcp_notes[n].key, rcp_notes[n].velocity, rcp_notes[n].start,
                                   rcp_notes[n].end))
                    << "note " << n;
            }
        }
    }
#endif
}

}  // namespace
}  // namespace swaygen
