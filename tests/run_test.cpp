// Whole runs in-process: usage, names, summary and the file pass, with the
// exact console text. This file is compiled in the console character set, so
// the expected texts below are encoded like the tool's own.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "rcp/layout.h"
#include "run/run.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::run_in_process;
using testing::TempDir;
using namespace expected;

// Each of these messages starts with a newline, so it closes whatever line is being printed, such
// as a bare "トラック 4". Each ends with the full-width colon, after which the tests append the file
// name and a final newline.
const std::string SAME_NAMES = "\n入力ファイルと出力ファイルは同一に出来ません：";
const std::string OPEN_FAILED = "\nファイルオープンに失敗しました：";
const std::string READ_FAILED = "\nファイル読み込みに失敗しました：";
const std::string WRITE_FAILED = "\nファイル書き込みに失敗しました：";
const std::string NOT_RCP = "\nRCP/R36ファイルではありません：";

// A small song of the given number of tracks, each with a few notes, the
// header's track count byte set as given.
songs::SongPlan small_song(std::uint8_t track_count_byte, unsigned tracks) {
    songs::SongPlan song;
    song.track_count_byte = track_count_byte;
    for (unsigned t = 0; t < tracks; ++t) {
        // The key doubles as the event code, so it is a note only below 128, which holds for up to
        // 80 tracks. The 300-track song goes past that and wraps at 256 (t = 208 gives 0). That
        // does not matter there, because that run has both amounts at 0 and only copies.
        const auto key = static_cast<std::uint8_t>(48 + t);
        // Every track gets five 4-byte events, 20 bytes, behind a 44-byte track header. An RCP
        // track from this builder is therefore 64 bytes long, and the offsets in the tests below
        // follow from that.
        song.tracks.push_back(songs::TrackPlan{
            static_cast<std::uint8_t>(t % 16),
            songs::join({songs::note(key, 48, 40, 100), songs::note(key, 24, 30, 90), songs::measure_end(),
                         songs::note(key, 96, 90, 80), songs::track_end()}),
            std::nullopt, ""});
    }
    return song;
}

Bytes header_and_tracks(const songs::SongPlan& song, std::size_t tracks) {
    // Builds the start of a song file by hand: the full header, still announcing its stored track
    // count, and then only the first tracks. It serves both as a cut-off input and as the expected
    // output of a run that stopped early.
    Bytes bytes = songs::make_file_header(song);
    for (std::size_t t = 0; t < tracks; ++t) {
        // Tracks are numbered from 1 in the file, while the plan's vector counts from 0.
        const Bytes track = songs::make_track(song.tracks[t], static_cast<unsigned>(t + 1));
        bytes.insert(bytes.end(), track.begin(), track.end());
    }
    return bytes;
}

TEST(RunUsage, MalformedCommandLinesShowTheUsageText) {
    // The cases cover a wrong number of words, an option after the names, a file name starting
    // with a dash, unknown option letters, a lone slash and a word too many in front.
    const std::vector<std::vector<std::string>> cases = {
        {"x"},
        {"1", "in"},
        {"1", "in", "out", "/V5"},
        {"1", "in", "-out"},
        {"/x5", "1", "in", "out"},
        {"/Q", "1", "in", "out"},
        {"/", "1", "in", "out"},
        {"word", "1", "in", "out"},
    };
    for (const auto& args : cases) {
        TempDir dir;
        const auto result = run_in_process(args);
        // A malformed command line exits with 1, while a run that was understood but failed exits
        // with 255. Callers can tell the two apart, so the values must not be merged.
        EXPECT_EQ(result.status, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(result.out, BANNER + USAGE) << ::testing::PrintToString(args);
        EXPECT_TRUE(fs::is_empty(dir.path())) << "no file is touched";
    }
}

// No input file is created here, so every run stops at opening "in.RCP". The settings must
// therefore be checked and printed before the first file is opened, and the test needs no song.
TEST(RunSummary, ShowsTheSettings) {
    struct Case {
        std::vector<std::string> options;
        SummaryFields fields;
    };
    // An empty option list pins the defaults. Positions are shown in ascending order whatever
    // order they were typed in, except that -1 comes after the others: "/T96,0,48" shows "0 48 96
    // ", while "/T-1,3" shows "3 -1 ". A lower-case /t turns the list into an exclusion, shown by
    // 以外. In /M a first number of 0 shows as 最初 and a missing second one as 最後. The /N option
    // leaves no trace in the summary.
    const Case cases[] = {
        {{}, SummaryFields{}},
        {{"/V10", "/P2"}, SummaryFields{.velocity = "+10", .rate = "2"}},
        {{"/v-5", "/N"}, SummaryFields{.velocity = "-5"}},
        {{"/S-3"}, SummaryFields{.step = "-3"}},
        {{"/T96,0,48"}, SummaryFields{.positions = "0 48 96 "}},
        {{"/t0,48"}, SummaryFields{.positions = "0 48 以外"}},
        {{"/T-1,3"}, SummaryFields{.positions = "3 -1 "}},
        {{"/M5"}, SummaryFields{.measures = "5～最後"}},
        {{"/M2,9"}, SummaryFields{.measures = "2～9"}},
        {{"/M0,7"}, SummaryFields{.measures = "最初～7"}},
        {{"/M-1,-2"}, SummaryFields{.measures = "-1～-2"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = c.options;
        // The options have to come before the three plain words, so those are appended at the end.
        args.insert(args.end(), {"1", "in", "out"});
        const auto result = run_in_process(args);
        EXPECT_EQ(result.status, 255);
        // The whole text is compared, not a part of it, so a changed space or line break in the
        // summary fails too.
        EXPECT_EQ(result.out, BANNER + summary(c.fields) + OPEN_FAILED + "in.RCP\n")
            << ::testing::PrintToString(c.options);
    }
}

TEST(RunNames, ExtensionIsAddedOnlyToNamesWithoutADot) {
    struct Case {
        std::string given;
        std::string completed;
    };
    // A dot anywhere in the given text stops the completion, including one in a folder part:
    // "dir.x/song" and "..\SONG" stay as they are, although their last component has no extension.
    const Case cases[] = {
        {"SONG", "SONG.RCP"}, {"song", "song.RCP"}, {"SONG.R36", "SONG.R36"}, {"..\\SONG", "..\\SONG"},
        {"a.b.c", "a.b.c"},   {"dir.x/song", "dir.x/song"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto result = run_in_process({"1", c.given, "out"});
        SummaryFields f;
        // Only the input name varies, and the other summary fields keep their defaults. The
        // completed name must appear twice, in the summary and in the open failure.
        f.input = c.completed;
        EXPECT_EQ(result.out, BANNER + summary(f) + OPEN_FAILED + c.completed + "\n");
    }
}

TEST(RunNames, EqualNamesAreRefusedBeforeAnyFileIsTouched) {
    struct Case {
        std::string input;
        std::string output;
        // The refusal shows the input name after completion, not the output name and not the name
        // as typed.
        std::string shown;
    };
    // The comparison comes after completion and ignores ASCII case: "song" becomes "song.RCP",
    // which equals "song.rcp".
    const Case cases[] = {
        {"a.rcp", "A.RCP", "a.rcp"},
        {"song", "song.rcp", "song.RCP"},
        {"Song.Rcp", "song.rcp", "Song.Rcp"},
        {"", "", ".RCP"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto result = run_in_process({"1", c.input, c.output});
        EXPECT_EQ(result.status, 255);
        // The message follows the banner directly, so equal names end the run before the summary
        // is printed.
        EXPECT_EQ(result.out, BANNER + SAME_NAMES + c.shown + "\n");
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

TEST(RunNames, OnlyAsciiLettersAreFolded) {
    TempDir dir;
    // Two names that differ only in a byte outside a..z/A..Z are different names.
    const auto result = run_in_process({"1", "a\xE0.rcp", "A\xC0.rcp"});
    // The open failure proves that the run got past the name check, since the input does not
    // exist. 0xE0 and 0xC0 differ by 0x20, just as 'a' and 'A' do, so a fold that treated all
    // bytes alike, or followed a Latin-1 locale, would call the names equal.
    EXPECT_NE(result.out.find(OPEN_FAILED + "a\xE0.rcp\n"), std::string::npos);
}

// These names differ as text even with case ignored, so comparing strings is not enough: the run
// has to find out that both lead to the same file. Otherwise opening the output would truncate the
// song that is still being read.
TEST(RunNames, OneFileUnderAnotherNameIsRefusedAndKept) {
    const Bytes song = songs::make_song(songs::padded(small_song(0, 2)));
    struct Case {
        const char* how;
        std::string output;
        // Prepares the file system for the case. It runs after song.rcp is written, because the
        // hard link needs an existing file to point to.
        void (*make)();
    };
    const Case cases[] = {
        {"another spelling", "./song.rcp", [] {}},
        {"a folder round trip", "sub/../song.rcp", [] { fs::create_directory("sub"); }},
        {"a hard link", "hard.rcp", [] { fs::create_hard_link("song.rcp", "hard.rcp"); }},
#ifndef _WIN32
        // Not on Windows: creating a symbolic link there needs a privilege
        // that users usually lack, and the MinGW runtime does not make one.
        {"a symbolic link", "soft.rcp", [] { fs::create_symlink("song.rcp", "soft.rcp"); }},
#endif
    };
    for (const Case& c : cases) {
        TempDir dir;
        songs::write_file("song.rcp", song);
        c.make();
        // With /V10 on all tracks, a run that wrongly went ahead would write changed velocities,
        // so the byte comparison below would notice it.
        const auto result = run_in_process({"/V10", "ALL", "song.rcp", c.output});
        EXPECT_EQ(result.status, 255) << c.how;
        EXPECT_EQ(result.out, BANNER + SAME_NAMES + "song.rcp\n") << c.how;
        EXPECT_EQ(songs::read_file("song.rcp"), song) << c.how;
    }
}

TEST(RunFiles, CopiesEveryTrackWithOneLineEach) {
    TempDir dir;
    songs::SongPlan plan = songs::padded(small_song(0, 3));
    // Five bytes behind the last track, which the run must neither stumble over nor carry into the
    // output.
    plan.trailing = {1, 2, 3, 4, 5};
    const Bytes song = songs::make_song(plan);
    songs::write_file("in.rcp", song);
    const auto result = run_in_process({"2", "in.rcp", "out.rcp"});
    SummaryFields f;
    f.input = "in.rcp";
    f.output = "out.rcp";
    EXPECT_EQ(result.status, 0);
    // The stored count 0 stands for 18 tracks, so 18 progress lines are expected although only
    // three tracks have notes of their own. Only track 2 is marked as chosen.
    EXPECT_EQ(result.out, BANNER + summary(f) + progress(18, {2}));
    // Both amounts are 0: track 2 is processed but unchanged; the trailing
    // bytes are not copied.
    EXPECT_EQ(songs::read_file("out.rcp"), Bytes(song.begin(), song.end() - 5));
}

// A read-only output is refused as a shell's redirect refuses it, also where
// permissions do not bind the user (root): it cannot be opened, and keeps its
// bytes. One that may be written is written into: its other names name it.
TEST(RunFiles, AReadOnlyOutputIsNotOpenedAndAWritableOneIsWrittenInto) {
    TempDir dir;
    const Bytes song = songs::make_song(songs::padded(small_song(0, 2)));
    songs::write_file("in.rcp", song);
    songs::write_file("out.rcp", Bytes{'o', 'l', 'd'});
    // Write permission is taken from owner, group and others alike, so that the file is read-only
    // for whoever runs the test.
    const auto no_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions("out.rcp", no_write, fs::perm_options::remove);
    const auto refused = run_in_process({"/V10", "ALL", "in.rcp", "out.rcp"});
    EXPECT_EQ(refused.status, 255);
    // The rule line that ends the summary is directly followed by the failure, so no track line
    // was printed before the output was refused.
    EXPECT_TRUE(refused.out.ends_with(RULE + OPEN_FAILED + "out.rcp\n")) << refused.out;
    EXPECT_EQ(songs::read_file("out.rcp"), (Bytes{'o', 'l', 'd'}));
    fs::permissions("out.rcp", fs::perms::owner_write, fs::perm_options::add);
    // The overload with an error code does not throw where the file system has no hard links. In
    // that case only the last check of this test is skipped.
    std::error_code no_links;
    // The second name is made before the run. If the run replaced out.rcp with a new file instead
    // of writing into it, other.rcp would still hold "old".
    fs::create_hard_link("out.rcp", "other.rcp", no_links);
    EXPECT_EQ(run_in_process({"ALL", "in.rcp", "out.rcp"}).status, 0);
    // Without /V or /S both amounts are 0 and the song has no trailing bytes, so the output equals
    // the input exactly.
    EXPECT_EQ(songs::read_file("out.rcp"), song);
    if (!no_links) {
        EXPECT_EQ(songs::read_file("other.rcp"), song);
    }
}

// A stream that keeps its text as it stood at each flush.
class FlushRecorder : public std::stringbuf {
public:
    // Each entry is the complete text so far, not just what was added since the last flush. An
    // entry is therefore a prefix of the next one.
    std::vector<std::string> flushed;

protected:
    // Reached through std::ostream's flush and std::endl. The text is kept in the buffer, so str()
    // still returns the whole output at the end. Returning -1 instead of 0 would set the stream's
    // badbit and stop further output.
    int sync() override {
        flushed.push_back(str());
        return 0;
    }
};

TEST(RunFiles, ProgressReachesATerminalAsEachTrackStartsAndAPipeInFewerWrites) {
    TempDir dir;
    songs::write_file("in.rcp", songs::make_song(songs::padded(small_song(0, 3))));
    SummaryFields f;
    f.input = "in.rcp";
    f.output = "out.rcp";
    const std::set<unsigned> all = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18};
    const std::string whole = BANNER + summary(f) + progress(18, all);
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe or file");
        FlushRecorder buffer;
        std::ostream out(&buffer);
        std::istringstream in;
        RunEnvironment environment;
        environment.output_is_terminal = terminal;
        // The run is called directly because this test needs its own stream and its own
        // environment. The clock is a fixed value, so both rounds get the same seed.
        ASSERT_EQ(run({"ALL", "in.rcp", "out.rcp"}, in, out, [] { return std::time_t{1}; }, environment), 0);
        EXPECT_EQ(buffer.str(), whole);
        ASSERT_FALSE(buffer.flushed.empty());
        EXPECT_EQ(buffer.flushed.back(), whole) << "the run ends with its text flushed";
        // The flushes that end with a track's progress line, before its
        // work: one per track on a terminal, none for a pipe.
        std::vector<std::string> track_starts;
        for (const std::string& text : buffer.flushed) {
            // Picks the flushes whose last line is an unfinished track line: the last "トラック" must
            // stand after the last newline. The test against npos is needed because npos is the
            // largest value and would otherwise count as lying after any newline, which would let
            // in flushes made before the first track.
            if (text.rfind("トラック") != std::string::npos && text.rfind("トラック") > text.rfind('\n')) {
                track_starts.push_back(text);
            }
        }
        std::vector<std::string> expected_starts;
        if (terminal) {
            for (unsigned t = 1; t <= 18; ++t) {
                const std::string earlier = progress(t - 1, all);
                // The text for t tracks starts with the text for t - 1 tracks, so cutting off that
                // length leaves the line of track t alone.
                const std::string line = progress(t, all).substr(earlier.size());  // track t's own
                // The part in front of " ..." is what must already be visible when work on the
                // track starts. The rest of the line is printed later.
                expected_starts.push_back(BANNER + summary(f) + earlier + line.substr(0, line.find(" ...")));
            }
        }
        EXPECT_EQ(track_starts, expected_starts);
    }
}

TEST(RunFiles, TrackCountIsTakenAsStored) {
    for (const unsigned count : {1u, 2u, 36u, 40u}) {
        TempDir dir;
        // The count is not 0 here, so the song is not padded and holds exactly as many tracks as
        // its header says.
        const songs::SongPlan plan = small_song(static_cast<std::uint8_t>(count), count);
        const Bytes song = songs::make_song(plan);
        songs::write_file("in.rcp", song);
        const auto result = run_in_process({"/V10", "/S5", "ALL", "in.rcp", "out.rcp"});
        ASSERT_EQ(result.status, 0);
        std::set<unsigned> chosen;
        // "ALL" reaches only the first 36 tracks. With a count of 40, tracks 37 to 40 still get
        // their progress lines, but as tracks not chosen.
        for (unsigned t = 1; t <= std::min(count, 36u); ++t) {
            chosen.insert(t);
        }
        EXPECT_NE(result.out.find(RULE + progress(count, chosen)), std::string::npos) << count;
        const Bytes out = songs::read_file("out.rcp");
        // Changing velocities and steps rewrites bytes in place, so the size must stay the same
        // even with both passes active.
        ASSERT_EQ(out.size(), song.size());
        if (count == 40) {
            // Tracks after the 36th have no flag and are copied unchanged.
            const std::size_t after_36 = header_and_tracks(plan, 36).size();
            EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(after_36), out.end(),
                                   song.begin() + static_cast<std::ptrdiff_t>(after_36)));
        }
    }
}

TEST(RunFiles, TheLargestTrackIsAcceptedAndOneByteMoreIsTooLarge) {
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        TempDir dir;
        songs::SongPlan plan = songs::padded(small_song(0, 1));
        // 0xC000 is 49,152 bytes, or 12,288 whole events, and is the largest amount of event data
        // accepted. Only track 1 is enlarged, and the padding tracks stay small.
        plan.tracks[0].events = Bytes(0xC000 + extra, 0);
        // The bound i + 4 keeps the loop to whole events. With the extra byte, that byte stays 0
        // as a partial event at the end.
        for (std::size_t i = 0; i + 4 <= plan.tracks[0].events.size(); i += 4) {
            plan.tracks[0].events[i] = 60;  // notes of step 0, no TRACK_END
        }
        const Bytes song = songs::make_song(plan);
        songs::write_file("in.rcp", song);
        const auto result = run_in_process({"/V10", "ALL", "in.rcp", "out.rcp"});
        if (extra == 0) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(songs::read_file("out.rcp").size(), song.size());
        } else {
            EXPECT_EQ(result.status, 255);
            EXPECT_TRUE(result.out.ends_with(RULE + "トラック 1...データサイズが大き過ぎて処理出来ません\n\n強制終了しました：\n"))
                << result.out;
        }
    }
}

TEST(RunFiles, TooLargeTrackFiveStopsTheRunAfterFourTracks) {
    TempDir dir;
    songs::SongPlan plan = songs::padded(small_song(0, 6));
    // A stored size of 43 is one less than the 44-byte track header it has to include, which
    // leaves no valid amount of event data. The run reports this with the same text as a track
    // that really is too large.
    plan.tracks[4].size_field = 43;
    songs::write_file("in.rcp", songs::make_song(plan));
    const auto result = run_in_process({"ALL", "in.rcp", "out.rcp"});
    EXPECT_EQ(result.status, 255);
    SummaryFields f;
    f.input = "in.rcp";
    f.output = "out.rcp";
    EXPECT_EQ(result.out, BANNER + summary(f) + progress(4, {1, 2, 3, 4}) +
                              "トラック 5...データサイズが大き過ぎて処理出来ません\n\n強制終了しました：\n");
    // What was written before the failure stays on disk: the header and four tracks, 1414 + 4 × 64
    // = 1670 bytes. The output is neither removed nor filled up.
    EXPECT_EQ(songs::read_file("out.rcp"), header_and_tracks(plan, 4));
}

TEST(RunFiles, FileEndingEarlyIsAReadFailureAtTheMissingTrack) {
    TempDir dir;
    const songs::SongPlan plan = songs::padded(small_song(0, 3));
    // The header still promises 18 tracks, but the file ends cleanly after the third, at a track
    // boundary. The end of the file must therefore not pass for the end of the song.
    songs::write_file("in.rcp", header_and_tracks(plan, 3));  // 15 tracks missing
    const auto result = run_in_process({"1", "in.rcp", "out.rcp"});
    EXPECT_EQ(result.status, 255);
    EXPECT_TRUE(result.out.ends_with(progress(3, {1}) + "トラック 4" + READ_FAILED + "in.rcp\n")) << result.out;
    EXPECT_EQ(songs::read_file("out.rcp"), header_and_tracks(plan, 3));
}

TEST(RunFiles, FailingInputNeverCreatesOrTruncatesTheOutput) {
    const Bytes song = songs::make_song(songs::padded(small_song(0, 1)));
    Bytes wrong_magic = song;
    // One letter in the other case is enough to make the magic wrong, so the comparison is exact,
    // unlike that of file names.
    wrong_magic[0] = 'r';
    struct Case {
        const char* what;
        // Empty means that no input file is created at all, which differs from an existing file of
        // 0 bytes: the first fails on opening, the second on reading.
        std::optional<Bytes> input;
        std::string message;
    };
    // The short file has 1413 bytes, one less than the RCP header, so a correct magic does not
    // help it. Only a header that could be read in full is reported as not being RCP.
    const Case cases[] = {
        {"missing", std::nullopt, OPEN_FAILED + "in.rcp\n"},
        {"empty", Bytes{}, READ_FAILED + "in.rcp\n"},
        {"short with magic", Bytes(song.begin(), song.begin() + 1413), READ_FAILED + "in.rcp\n"},
        {"not RCP", wrong_magic, NOT_RCP + "in.rcp\n"},
    };
    for (const Case& c : cases) {
        // Both states of the output are needed: without a file the test shows that none is
        // created, and with one that its bytes survive. This fixes the order of work, in which the
        // input's header is read and checked before the output is opened.
        for (const bool output_exists : {false, true}) {
            TempDir dir;
            if (c.input) {
                songs::write_file("in.rcp", *c.input);
            }
            const Bytes kept{9, 8, 7};
            if (output_exists) {
                songs::write_file("out.rcp", kept);
            }
            const auto result = run_in_process({"1", "in.rcp", "out.rcp"});
            EXPECT_EQ(result.status, 255) << c.what;
            EXPECT_TRUE(result.out.ends_with(RULE + c.message)) << c.what;
            EXPECT_EQ(fs::exists("out.rcp"), output_exists) << c.what;
            if (output_exists) {
                EXPECT_EQ(songs::read_file("out.rcp"), kept) << c.what;
            }
        }
    }
}

TEST(RunFiles, OutputThatCannotBeCreatedNamesTheOutput) {
    TempDir dir;
    const Bytes song = songs::make_song(songs::padded(small_song(0, 1)));
    songs::write_file("in.rcp", song);
    // The missing folder is not created. The input is valid, so the run gets as far as the output,
    // and the message has to name that file and not the input.
    const auto result = run_in_process({"1", "in.rcp", "missing/out.rcp"});
    EXPECT_EQ(result.status, 255);
    EXPECT_TRUE(result.out.ends_with(RULE + OPEN_FAILED + "missing/out.rcp\n")) << result.out;
    EXPECT_EQ(songs::read_file("in.rcp"), song);
}

// A G36 song of the given number of tracks (the small song's notes), the
// 16-bit track count stored as given.
songs::SongPlan small_g36_song(std::uint16_t stored_count, unsigned tracks) {
    songs::SongPlan song = songs::as_g36(small_song(0, tracks));
    // Set after the conversion, because the count is 16 bits wide here: 300 would not fit into the
    // single byte used by RCP songs.
    song.g36_track_count = stored_count;
    return song;
}

TEST(RunG36, SongsRunWithTheConsoleTextOfRcpSongs) {
    struct Case {
        const char* what;
        songs::SongPlan plan;
        std::string track_argument;
        std::string progress;  // after the summary
        // The number of tracks expected in the output. The value 3 also marks the case whose input
        // is cut short further down.
        std::size_t tracks_kept;
        // Whether the run is expected to reach the end of the song. It selects the exit status and
        // also whether trailing bytes are added to the input.
        bool complete;
    };
    songs::SongPlan too_large = songs::padded(small_g36_song(0, 6));
    // The G36 track header is 46 bytes, so 45 is one byte too few, like 43 for an RCP track.
    too_large.tracks[4].size_field = 45;
    songs::SongPlan huge = songs::padded(small_g36_song(0, 6));
    // 16,777,263 less the 46 header bytes gives 16,777,217, one more than 16 MiB. The file holds
    // nowhere near that much data, so the size must be refused from the field alone. Trying to
    // read it first would give a read failure instead.
    huge.tracks[4].size_field = 16'777'263;  // 16,777,217 event bytes
    const std::string too_large_text = "トラック 5...データサイズが大き過ぎて処理出来ません\n\n強制終了しました：\n";
    std::set<unsigned> first_36;
    for (unsigned t = 1; t <= 36; ++t) {
        first_36.insert(t);
    }
    const Case cases[] = {
        {"count 0 means 18", songs::padded(small_g36_song(0, 3)), "2", progress(18, {2}), 18, true},
        {"count 300, tracks after the 36th never chosen", small_g36_song(300, 300), "ALL",
         progress(300, first_36), 300, true},
        {"size field 45", too_large, "ALL", progress(4, {1, 2, 3, 4}) + too_large_text, 4, false},
        {"16 MiB and one byte", huge, "1", progress(4, {1}) + too_large_text, 4, false},
        {"file ending early", songs::padded(small_g36_song(0, 3)), "1",
         progress(3, {1}) + "トラック 4" + READ_FAILED + "in.rcp\n", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        songs::SongPlan plan = c.plan;
        if (c.complete) {
            plan.trailing = {1, 2, 3};
        } else if (c.tracks_kept == 3) {
            // Only the file is shortened. The stored count stays 0, so 18 tracks are still
            // expected and the fourth is found missing.
            plan.tracks.resize(3);
        }
        const Bytes song = songs::make_song(plan);
        songs::write_file("in.rcp", song);
        const auto result = run_in_process({c.track_argument, "in.rcp", "out.rcp"});
        SummaryFields f;
        f.input = "in.rcp";
        f.output = "out.rcp";
        EXPECT_EQ(result.status, c.complete ? 0 : 255);
        EXPECT_EQ(result.out, BANNER + summary(f) + c.progress);
        // Both amounts are 0: the tracks read are copied as they were.
        const std::size_t kept = songs::track_end_offsets(plan)[c.tracks_kept - 1];
        // The entry for the k-th track is the offset just behind it, so the output must be the
        // input cut at that point. This leaves out the trailing bytes as well as every track from
        // the refused one on.
        EXPECT_EQ(songs::read_file("out.rcp"), Bytes(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(kept)));
    }
}

TEST(RunG36, FailingHeaderNeverCreatesTheOutput) {
    const Bytes song = songs::make_song(songs::padded(small_g36_song(0, 1)));
    Bytes near_miss = song;
    // Only the last byte of the magic is changed, so a check that stopped early would still take
    // the file for a G36 song.
    near_miss[G36_MAGIC_SIZE - 1] = '1';  // "RCP3.1"
    // The magic decides how long the header has to be. 1414 bytes would satisfy an RCP song, but a
    // G36 header takes 3224, so that file and the one of 3223 bytes are both read failures.
    const struct {
        const char* what;
        Bytes input;
        std::string message;
    } cases[] = {
        {"G36 magic, shorter than an RCP header", Bytes(song.begin(), song.begin() + 1000), READ_FAILED},
        {"G36 magic, header cut after the RCP part", Bytes(song.begin(), song.begin() + 1414), READ_FAILED},
        {"G36 magic, header one byte short", Bytes(song.begin(), song.begin() + 3223), READ_FAILED},
        {"near-miss magic", near_miss, NOT_RCP},
    };
    for (const auto& c : cases) {
        TempDir dir;
        songs::write_file("in.rcp", c.input);
        const auto result = run_in_process({"/V5", "1", "in.rcp", "out.rcp"});
        EXPECT_EQ(result.status, 255) << c.what;
        EXPECT_TRUE(result.out.ends_with(RULE + c.message + "in.rcp\n")) << c.what;
        EXPECT_FALSE(fs::exists("out.rcp")) << c.what;
    }
}

#ifndef _WIN32
// On Linux, every write to /dev/full fails for lack of space, while opening it works. Buffered
// output may hide this until the file is flushed or closed, so the result of finishing the file
// has to be checked too.
TEST(RunFiles, FullDeviceIsAWriteFailureNeverSuccess) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    // A small song fails only when the output is finished; a large one while
    // its tracks are written.
    for (const unsigned tracks : {1u, 18u}) {
        TempDir dir;
        songs::SongPlan plan = songs::padded(small_song(0, tracks));
        if (tracks == 18) {
            for (auto& track : plan.tracks) {
                // Eighteen tracks of 44 + 4000 bytes and the header make 74,206 bytes. The value
                // 0x80 lies just above the note range, so these events are copied unchanged.
                track.events = Bytes(4000, 0x80);
            }
        }
        songs::write_file("in.rcp", songs::make_song(plan));
        // The device is reached through a link because its own path contains no dot and would get
        // the extension appended.
        fs::create_symlink("/dev/full", "full.rcp");
        const auto result = run_in_process({"ALL", "in.rcp", "full.rcp"});
        EXPECT_EQ(result.status, 255) << tracks;
        // The rule line is not part of the expected ending, since track lines come before this
        // failure and their number depends on when the buffer is written out.
        EXPECT_TRUE(result.out.ends_with(WRITE_FAILED + "full.rcp\n")) << result.out;
    }
}
#endif

#ifdef __linux__
TEST(RunFiles, OutputRefusingItsFirstWriteFailsAtTheHeader) {
    // /proc/self/oom_score_adj takes writes in blocks of 1 KiB and refuses any
    // that is not a number: the header of either format (1414 or 3224 bytes)
    // is more than a block, so its first write goes straight to the file and
    // fails, before any track is read.
    const char* refusing = "/proc/self/oom_score_adj";
    // Opening this file for writing may be forbidden, for example in a container. The probe writes
    // nothing, so the process's own value is left alone.
    std::FILE* probe = std::fopen(refusing, "wb");
    if (probe == nullptr) {
        GTEST_SKIP() << refusing << " cannot be opened for writing here";
    }
    std::fclose(probe);
    songs::SongPlan g36 = small_g36_song(2, 2);
    for (const songs::SongPlan& song : {small_song(2, 2), g36}) {
        SCOPED_TRACE(song.format == SongFormat::g36 ? "G36" : "RCP");
        TempDir dir;
        songs::write_file("in.rcp", songs::make_song(song));
        fs::create_symlink(refusing, "refusing.rcp");
        const auto result = run_in_process({"ALL", "in.rcp", "refusing.rcp"});
        EXPECT_EQ(result.status, 255);
        // The message directly behind the rule line shows that no track was begun. A failed header
        // write must end the run at once and not come to light only when the file is closed.
        EXPECT_TRUE(result.out.ends_with(RULE + WRITE_FAILED + "refusing.rcp\n")) << result.out;
    }
}
#endif

}  // namespace
}  // namespace swaygen
