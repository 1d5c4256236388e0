// Faults from the file system and from malformed songs, with real files in a
// temporary folder: each run must end with its one message and status, leave
// the input as it was, and leave an output holding exactly the header and the
// whole tracks before the failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "rcp/layout.h"
#include "run/console_text.h"
#include "run/run.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::piped;
using testing::run_in_process;
using testing::TempDir;

// The dashed rule that ends the settings summary.
const std::string RULE = std::string(60, '-') + "\n";

// The progress lines of tracks 1 .. last, complete, with every track chosen
// (or none).
std::string lines_through(unsigned last, bool chosen) {
    std::string lines;
    for (unsigned t = 1; t <= last; ++t) {
        lines += piped(text::progress(t));
        if (chosen) {
            lines += piped(text::processing());
        }
        lines += "\n";
    }
    return lines;
}

// Offsets at which the song's tracks end, in file order.
std::vector<std::size_t> track_ends(const songs::SongPlan& song) {
    std::vector<std::size_t> ends;
    std::size_t at = FILE_HEADER_SIZE;
    unsigned number = 1;
    for (const songs::TrackPlan& track : song.tracks) {
        at += songs::make_track(track, number++).size();
        ends.push_back(at);
    }
    return ends;
}

Bytes prefix(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// A song of the given stored track count holding the first `held` tracks of
// the demo song, padded with empty tracks.
songs::SongPlan song_holding(std::uint8_t count_byte, unsigned held) {
    songs::SongPlan song = songs::demo_song();
    song.track_count_byte = 36;
    song = songs::padded(song);
    song.track_count_byte = count_byte;
    song.tracks.resize(held);
    return song;
}

TEST(FaultTest, InputThatIsAFolderFailsAndCreatesNoOutput) {
    TempDir dir;
    fs::create_directory("song.rcp");
    const auto result = run_in_process({"/V10", "ALL", "song.rcp", "out.rcp"});
    EXPECT_EQ(result.status, 255);
#ifdef _WIN32
    // Windows refuses to open a folder as a file.
    const auto failure = text::OPEN_FAILED;
#else
    // POSIX opens a folder for reading; the first read fails.
    const auto failure = text::READ_FAILED;
#endif
    EXPECT_TRUE(result.out.ends_with(RULE + piped(text::fatal(failure, "song.rcp"))))
        << result.out;
    EXPECT_FALSE(fs::exists("out.rcp"));
    EXPECT_TRUE(fs::is_directory("song.rcp"));
}

TEST(FaultTest, OutputThatCannotBeCreatedIsAnOpenFailureNamingItAndLeavesTheInput) {
    struct Case {
        const char* output_arg;
        const char* shown;       // the name in the message, completed
        const char* folder;      // made before the run, when set
    };
    const Case cases[] = {
        {"missing/deeper/out", "missing/deeper/out.RCP", nullptr},
        {"taken", "taken.RCP", "taken.RCP"},  // a folder of the output's name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output_arg);
        TempDir dir;
        const Bytes song = songs::make_song(songs::demo_song());
        songs::write_file("song.rcp", song);
        if (c.folder != nullptr) {
            fs::create_directory(c.folder);
        }
        const auto result = run_in_process({"/V10", "/S5", "ALL", "song.rcp", c.output_arg});
        EXPECT_EQ(result.status, 255);
        EXPECT_TRUE(result.out.ends_with(RULE + piped(text::fatal(text::OPEN_FAILED, c.shown))))
            << result.out;
        EXPECT_EQ(songs::read_file("song.rcp"), song);
        EXPECT_FALSE(fs::exists("missing"));
        if (c.folder != nullptr) {
            EXPECT_TRUE(fs::is_empty(c.folder));
        }
    }
}

TEST(FaultTest, TrackSizeFieldBelowTheTrackHeaderIsTooLarge) {
    songs::SongPlan song = songs::demo_song();
    song.track_count_byte = 3;
    song.tracks.resize(3);
    const std::size_t kept = track_ends(song)[0];
    for (unsigned size_field = 0; size_field < TRACK_HEADER_SIZE; ++size_field) {
        SCOPED_TRACE(size_field);
        TempDir dir;
        song.tracks[1].size_field = static_cast<std::uint16_t>(size_field);
        const Bytes input = songs::make_song(song);
        songs::write_file("song.rcp", input);
        const auto result = run_in_process({"1,2,3", "song.rcp", "out.rcp"});
        EXPECT_EQ(result.status, 255);
        EXPECT_TRUE(result.out.ends_with(lines_through(1, true) + piped(text::progress(2)) +
                                              piped(text::track_too_large()) +
                                              piped(text::fatal(text::RUN_ABORTED, ""))))
            << result.out;
        EXPECT_EQ(songs::read_file("out.rcp"), prefix(input, kept));
        EXPECT_EQ(songs::read_file("song.rcp"), input);
    }
}

TEST(FaultTest, TrackSizeLimitIsTheTrackBuffer) {
    // Sizes above the buffer fail before any event byte is read, so the file
    // need not hold them; sizes up to it are copied in full, even without a
    // TRACK_END or with a last partial event, with both passes on the track;
    // the walk then stops at the end of the event bytes.
    struct Case {
        std::size_t event_bytes;
        bool too_large;
    };
    const Case cases[] = {
        {0, false}, {1, false}, {3, false}, {MAX_EVENT_BYTES - 1, false}, {MAX_EVENT_BYTES, false},
        {0xFFFF - TRACK_HEADER_SIZE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event_bytes);
        TempDir dir;
        songs::SongPlan song;
        song.track_count_byte = 2;
        songs::TrackPlan big{0, {}, std::nullopt, "big"};
        if (c.too_large) {
            big.size_field = static_cast<std::uint16_t>(TRACK_HEADER_SIZE + c.event_bytes);
            big.events = songs::track_end();
        } else {
            for (std::size_t i = 0; i < c.event_bytes; ++i) {
                // Notes of step 24, gate 30, velocity 100: none is TRACK_END.
                const std::uint8_t pattern[EVENT_SIZE] = {60, 24, 30, 100};
                big.events.push_back(pattern[i % EVENT_SIZE]);
            }
        }
        song.tracks = {songs::TrackPlan{0, songs::join({songs::note(60, 48, 40, 90), songs::track_end()}),
                                        std::nullopt, ""},
                       big};
        const Bytes input = songs::make_song(song);
        songs::write_file("song.rcp", input);
        const auto result = run_in_process({"/N", "/V10", "/S5", "2", "song.rcp", "out.rcp"});
        const Bytes output = songs::read_file("out.rcp");
        if (c.too_large) {
            EXPECT_EQ(result.status, 255);
            EXPECT_TRUE(result.out.ends_with(lines_through(1, false) + piped(text::progress(2)) +
                                                  piped(text::track_too_large()) +
                                                  piped(text::fatal(text::RUN_ABORTED, ""))))
                << result.out;
            EXPECT_EQ(output, prefix(input, track_ends(song)[0]));
        } else {
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_TRUE(result.out.ends_with(lines_through(1, false) + piped(text::progress(2)) +
                                                  piped(text::processing()) + "\n"));
            ASSERT_EQ(output.size(), input.size());
            // The header and track 1 (not chosen) are copied; the big track's
            // header and its partial last event stay as read.
            const std::size_t big_start = track_ends(song)[0];
            EXPECT_EQ(prefix(output, big_start), prefix(input, big_start));
            const std::size_t partial = c.event_bytes % EVENT_SIZE;
            EXPECT_TRUE(std::equal(input.begin() + static_cast<std::ptrdiff_t>(big_start),
                                   input.begin() + static_cast<std::ptrdiff_t>(big_start + TRACK_HEADER_SIZE),
                                   output.begin() + static_cast<std::ptrdiff_t>(big_start)));
            EXPECT_TRUE(std::equal(input.end() - static_cast<std::ptrdiff_t>(partial), input.end(),
                                   output.end() - static_cast<std::ptrdiff_t>(partial)));
            // The walk reaches the last whole event: the fixed mode moves every
            // velocity from 100 to 110.
            const std::size_t events = big_start + TRACK_HEADER_SIZE;
            std::size_t moved = 0;
            for (std::size_t i = 0; i + EVENT_SIZE <= c.event_bytes; i += EVENT_SIZE) {
                if (output[events + i + EVENT_VELOCITY] == 110) {
                    ++moved;
                }
            }
            EXPECT_EQ(moved, c.event_bytes / EVENT_SIZE);
        }
    }
}

TEST(FaultTest, G36TrackSizeLimitIs16MiB) {
    // Tracks up to 16 MiB of event bytes are copied in full with both passes
    // on them, without a TRACK_END and with a last partial event; the walk
    // reaches the last whole event. One byte more is too large.
    const Bytes pattern = songs::g36::note(60, 480, 500, 100);  // never TRACK_END
    constexpr std::size_t LARGEST = 16'777'216;
    for (const std::size_t event_bytes : {std::size_t{0}, std::size_t{5}, LARGEST - 1, LARGEST, LARGEST + 1}) {
        SCOPED_TRACE(event_bytes);
        TempDir dir;
        const bool too_large = event_bytes > LARGEST;
        songs::SongPlan song;
        song.format = SongFormat::g36;
        song.g36_track_count = 2;
        songs::TrackPlan big{0, {}, std::nullopt, "big"};
        big.events.resize(too_large ? 0 : event_bytes);
        for (std::size_t i = 0; i < big.events.size(); ++i) {
            big.events[i] = pattern[i % G36_EVENT_SIZE];
        }
        if (too_large) {
            big.size_field = static_cast<std::uint32_t>(G36_TRACK_HEADER_SIZE + event_bytes);
        }
        song.tracks = {songs::TrackPlan{0, songs::join({songs::g36::note(60, 48, 40, 90), songs::g36::track_end()}),
                                        std::nullopt, ""},
                       big};
        const Bytes input = songs::make_song(song);
        songs::write_file("song.g36", input);
        const auto result = run_in_process({"/N", "/V10", "/S5", "2", "song.g36", "out.g36"});
        const Bytes output = songs::read_file("out.g36");
        const std::size_t big_start = songs::track_end_offsets(song)[0];
        if (too_large) {
            EXPECT_EQ(result.status, 255);
            EXPECT_TRUE(result.out.ends_with(lines_through(1, false) + piped(text::progress(2)) +
                                                  piped(text::track_too_large()) +
                                                  piped(text::fatal(text::RUN_ABORTED, ""))))
                << result.out;
            EXPECT_EQ(output, prefix(input, big_start));
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.out;
        ASSERT_EQ(output.size(), input.size());
        const std::size_t events = big_start + G36_TRACK_HEADER_SIZE;
        EXPECT_EQ(prefix(output, events), prefix(input, events));
        const std::size_t partial = event_bytes % G36_EVENT_SIZE;
        EXPECT_TRUE(std::equal(input.end() - static_cast<std::ptrdiff_t>(partial), input.end(),
                               output.end() - static_cast<std::ptrdiff_t>(partial)));
        // The fixed mode moves every velocity from 100 to 110.
        std::size_t moved = 0;
        for (std::size_t i = 0; i + G36_EVENT_SIZE <= event_bytes; i += G36_EVENT_SIZE) {
            moved += output[events + i + G36_EVENT_VELOCITY] == 110 ? 1u : 0u;
        }
        EXPECT_EQ(moved, event_bytes / G36_EVENT_SIZE);
    }
}

TEST(FaultTest, HeaderPromisingMoreTracksFailsAtTheFirstMissingOne) {
    struct Case {
        std::uint8_t count_byte;
        unsigned held;
    };
    const Case cases[] = {{5, 3}, {2, 1}, {0, 17}, {0, 0}, {18, 3}, {36, 35}, {255, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count byte " << int{c.count_byte} << ", " << c.held << " tracks");
        TempDir dir;
        const songs::SongPlan song = song_holding(c.count_byte, c.held);
        const Bytes input = songs::make_song(song);
        songs::write_file("song.rcp", input);
        const std::vector<std::string> args = {"/V10", "/S5", "/P2", "ALL", "song.rcp", "out.rcp"};
        const auto result = run_in_process(args, "", 77);
        EXPECT_EQ(result.status, 255);
        EXPECT_TRUE(result.out.ends_with(lines_through(c.held, true) + piped(text::progress(c.held + 1)) +
                                              piped(text::fatal(text::READ_FAILED, "song.rcp"))))
            << result.out;
        EXPECT_EQ(songs::read_file("song.rcp"), input);

        // The tracks written are those of a run over the same tracks with a
        // matching count: whole, and fluctuated alike.
        songs::SongPlan complete = song;
        complete.track_count_byte = static_cast<std::uint8_t>(c.held);
        Bytes expected;
        if (c.held == 0) {
            expected = prefix(input, FILE_HEADER_SIZE);
        } else {
            songs::write_file("complete.rcp", songs::make_song(complete));
            ASSERT_EQ(run_in_process({"/V10", "/S5", "/P2", "ALL", "complete.rcp", "expected.rcp"}, "", 77).status, 0);
            expected = songs::read_file("expected.rcp");
            expected[TRACK_COUNT_OFFSET] = c.count_byte;
        }
        EXPECT_EQ(songs::read_file("out.rcp"), expected);
    }
}

TEST(FaultTest, FileEndingInsideATrackFailsAtThatTrack) {
    const songs::SongPlan song = songs::demo_song();
    const Bytes whole = songs::make_song(song);
    const std::vector<std::size_t> ends = track_ends(song);
    struct Case {
        const char* what;
        std::size_t size;
        unsigned failing_track;
    };
    const Case cases[] = {
        {"inside track 1's header", FILE_HEADER_SIZE + 1, 1},
        {"inside track 2's header", ends[0] + TRACK_HEADER_SIZE - 1, 2},
        {"right after track 2's header", ends[1] + TRACK_HEADER_SIZE, 3},
        {"one byte short of track 3", ends[2] - 1, 3},
        {"one byte short of the last track", ends.back() - 1, static_cast<unsigned>(ends.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes input = prefix(whole, c.size);
        songs::write_file("song.rcp", input);
        const auto result = run_in_process({"2", "song.rcp", "out.rcp"});
        EXPECT_EQ(result.status, 255);
        std::string lines;
        for (unsigned t = 1; t < c.failing_track; ++t) {
            lines += piped(text::progress(t)) + std::string(t == 2 ? piped(text::processing()) : "") + "\n";
        }
        EXPECT_TRUE(result.out.ends_with(lines + piped(text::progress(c.failing_track)) +
                                              piped(text::fatal(text::READ_FAILED, "song.rcp"))))
            << result.out;
        const std::size_t kept = c.failing_track == 1 ? FILE_HEADER_SIZE : ends[c.failing_track - 2];
        EXPECT_EQ(songs::read_file("out.rcp"), prefix(whole, kept));
    }
}

TEST(FaultTest, G36FileEndingInsideATrackFailsAtThatTrack) {
    const songs::SongPlan song = songs::g36_demo_song();
    const Bytes whole = songs::make_song(song);
    const std::vector<std::size_t> ends = songs::track_end_offsets(song);
    struct Case {
        const char* what;
        std::size_t size;
        unsigned failing_track;
    };
    const Case cases[] = {
        {"inside track 1's size field", G36_FILE_HEADER_SIZE + 2, 1},
        {"inside track 2's header", ends[0] + G36_TRACK_HEADER_SIZE - 1, 2},
        {"right after track 2's header", ends[1] + G36_TRACK_HEADER_SIZE, 3},
        {"inside an event of track 3", ends[2] - 4, 3},
        {"one byte short of the last track", ends.back() - 1, static_cast<unsigned>(ends.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes input = prefix(whole, c.size);
        songs::write_file("song.g36", input);
        const auto result = run_in_process({"2", "song.g36", "out.g36"});
        EXPECT_EQ(result.status, 255);
        std::string lines;
        for (unsigned t = 1; t < c.failing_track; ++t) {
            lines += piped(text::progress(t)) + std::string(t == 2 ? piped(text::processing()) : "") + "\n";
        }
        EXPECT_TRUE(result.out.ends_with(lines + piped(text::progress(c.failing_track)) +
                                              piped(text::fatal(text::READ_FAILED, "song.g36"))))
            << result.out;
        const std::size_t kept = c.failing_track == 1 ? G36_FILE_HEADER_SIZE : ends[c.failing_track - 2];
        EXPECT_EQ(songs::read_file("out.g36"), prefix(whole, kept));
    }
}

TEST(FaultTest, G36HeaderPromisingMoreTracksFailsAtTheFirstMissingOne) {
    // 16-bit counts above 255 among them; tracks after the 36th are read but
    // never chosen.
    for (const unsigned held : {0u, 17u, 40u}) {
        for (const std::uint16_t stored : {std::uint16_t{0}, std::uint16_t{41}, std::uint16_t{0x0101}}) {
            if ((stored == 0 ? 18u : stored) <= held) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "count " << stored << ", " << held << " tracks");
            TempDir dir;
            songs::SongPlan song = songs::g36_demo_song();
            song.g36_track_count = static_cast<std::uint16_t>(held);
            song = songs::padded(song);
            song.tracks.resize(held);
            song.g36_track_count = stored;
            const Bytes input = songs::make_song(song);
            songs::write_file("song.g36", input);
            const auto result = run_in_process({"ALL", "song.g36", "out.g36"});
            EXPECT_EQ(result.status, 255);
            std::string lines;
            for (unsigned t = 1; t <= held; ++t) {
                lines += piped(text::progress(t)) + std::string(t <= 36 ? piped(text::processing()) : "") + "\n";
            }
            EXPECT_TRUE(result.out.ends_with(lines + piped(text::progress(held + 1)) +
                                                  piped(text::fatal(text::READ_FAILED, "song.g36"))))
                << result.out;
            EXPECT_EQ(songs::read_file("out.g36"), input);
        }
    }
}

// An output stream that runs an action once, as soon as its text comes to end
// with the trigger text: a hook into the middle of a run, between the progress
// text of a track and the reading of that track.
class TriggerBuffer : public std::stringbuf {
public:
    TriggerBuffer(std::string trigger, std::function<void()> action)
        : trigger_(std::move(trigger)), action_(std::move(action)) {}

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::streamsize written = std::stringbuf::xsputn(text, count);
        fire_when_due();
        return written;
    }
    int_type overflow(int_type c) override {
        const int_type result = std::stringbuf::overflow(c);
        fire_when_due();
        return result;
    }

private:
    void fire_when_due() {
        if (!fired_ && str().ends_with(trigger_)) {
            fired_ = true;
            action_();
        }
    }
    std::string trigger_;
    std::function<void()> action_;
    bool fired_ = false;
};

struct HookedRun {
    int status = -1;
    std::string out;
};

// A run that calls action when the progress text of the given track is shown.
HookedRun run_with_hook(const std::vector<std::string>& args, unsigned track, const std::function<void()>& action) {
    TriggerBuffer buffer(piped(text::progress(track)), action);
    std::ostream out(&buffer);
    std::istringstream in;
    HookedRun result;
    result.status = run(args, in, out, [] { return std::time_t{1}; }, RunEnvironment{});
    result.out = buffer.str();
    return result;
}

// Twelve tracks of the largest size, so that the tracks after the first are
// read from the file itself and not from what a read ahead has buffered.
songs::SongPlan large_song() {
    songs::SongPlan song;
    song.track_count_byte = 12;
    for (unsigned t = 0; t < 12; ++t) {
        songs::TrackPlan track{static_cast<std::uint8_t>(t), {}, std::nullopt, ""};
        while (track.events.size() + EVENT_SIZE < MAX_EVENT_BYTES) {
            const Bytes note = songs::note(static_cast<std::uint8_t>(48 + t), 24, 20, 90);
            track.events.insert(track.events.end(), note.begin(), note.end());
        }
        const Bytes end = songs::track_end();
        track.events.insert(track.events.end(), end.begin(), end.end());
        song.tracks.push_back(track);
    }
    return song;
}

TEST(FaultTest, InputShrinkingDuringTheRunIsAReadFailureWithTheWholeTracksKept) {
    const songs::SongPlan song = large_song();
    const Bytes input = songs::make_song(song);
    const std::vector<std::size_t> ends = track_ends(song);
    struct Case {
        const char* what;
        unsigned at_track;   // the file is cut when this track's progress text is shown
        std::size_t cut_to;
    };
    const Case cases[] = {
        {"cut to its header before track 1", 1, FILE_HEADER_SIZE},
        {"cut to nothing before track 1", 1, 0},
        {"cut after track 1, before track 2 is read", 2, ends[0]},
        {"cut inside track 2, before it is read", 2, ends[0] + MAX_EVENT_BYTES / 2},
        {"cut inside track 3, before it is read", 3, ends[1] + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        songs::write_file("big.rcp", input);
        const auto result = run_with_hook({"ALL", "big.rcp", "out.rcp"},
                                          c.at_track, [&] { fs::resize_file("big.rcp", c.cut_to); });
        EXPECT_EQ(result.status, 255);
        // The failure comes at the first track the file no longer holds in
        // full, or later, by as much as was read ahead before the cut; the
        // output holds exactly the tracks before it.
        const Bytes output = songs::read_file("out.rcp");
        unsigned whole_tracks = 0;
        while (whole_tracks < ends.size() && output.size() >= ends[whole_tracks]) {
            ++whole_tracks;
        }
        ASSERT_LT(whole_tracks, ends.size());
        EXPECT_EQ(output.size(), whole_tracks == 0 ? FILE_HEADER_SIZE : ends[whole_tracks - 1]);
        EXPECT_GE(whole_tracks + 1, c.at_track);
        EXPECT_EQ(prefix(output, FILE_HEADER_SIZE), prefix(input, FILE_HEADER_SIZE));
        EXPECT_TRUE(result.out.ends_with(lines_through(whole_tracks, true) + piped(text::progress(whole_tracks + 1)) +
                                              piped(text::fatal(text::READ_FAILED, "big.rcp"))))
            << result.out.substr(result.out.size() > 300 ? result.out.size() - 300 : 0);
    }
}

TEST(FaultTest, InputRemovedReplacedOrGrownDuringTheRunIsReadAsOpened) {
    // The open input keeps the file as it was opened: removing or replacing
    // the name changes nothing, and bytes appended after the last track are
    // not copied.
    const songs::SongPlan song = large_song();
    const Bytes input = songs::make_song(song);
    struct Case {
        const char* what;
        std::function<void()> action;
    };
    const Case cases[] = {
        {"removed", [] { fs::remove("big.rcp"); }},
        {"replaced", [] {
             songs::write_file("other.rcp", songs::make_song(songs::demo_song()));
             fs::rename("other.rcp", "big.rcp");
         }},
        {"grown", [] {
             std::ofstream more("big.rcp", std::ios::binary | std::ios::app);
             more << "appended bytes";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        songs::write_file("big.rcp", input);
        const auto result = run_with_hook({"2", "big.rcp", "out.rcp"}, 2, c.action);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(songs::read_file("out.rcp"), input);
    }
}

}  // namespace
}  // namespace swaygen
