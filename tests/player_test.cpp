// An independent check with a real RCP player: TiMidity++ converts the example
// song and its fluctuated versions to Standard MIDI Files, and the notes it
// plays are compared. Velocity fluctuation must leave every note where it was;
// step-time fluctuation may move notes only within the drift bound.
//
// What TiMidity++ 2.14 does with these songs, as the tests below pin down:
// - it writes its files at 144 ticks per quarter note whatever the song's
//   timebase, and quantizes times to its sample rate on the way, so a time can
//   come out up to one tick early (tick 71 for RCP tick 24 at timebase 48);
// - a note of gate 0 is not played at all;
// - a note of velocity 0 is written as a note-on of velocity 0 (which MIDI
//   reads as a note-off) and a note-off: it is silent too.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rcp/layout.h"
#include "smf_reader.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

using songs::Bytes;
using testing::run_in_process;
using testing::TempDir;

// File and track header fields that a player reads beyond what swaygen does.
constexpr std::size_t TIMEBASE_OFFSET = 0x1C0;
constexpr std::size_t TIMEBASE_HIGH_OFFSET = 0x1E7;
constexpr std::size_t TRACK_CHANNEL_OFFSET = 4;
constexpr std::uint8_t UNPLAYED_CHANNEL = 0xFF;
constexpr long long CLOCK_SECONDS = 1234;

// A note as the RCP file holds it, with its absolute tick.
struct RcpNote {
    unsigned channel = 0;
    unsigned key = 0;
    long start = 0;
    unsigned gate = 0;
    unsigned velocity = 0;
    bool sounds() const { return gate > 0 && velocity > 0; }
};

unsigned rcp_timebase(const Bytes& song) {
    return static_cast<unsigned>(song[TIMEBASE_OFFSET]) | static_cast<unsigned>(song[TIMEBASE_HIGH_OFFSET]) << 8u;
}

// The notes of every played track, track after track, in event order.
std::vector<RcpNote> rcp_notes(const Bytes& song) {
    std::vector<RcpNote> notes;
    const unsigned stored = song[TRACK_COUNT_OFFSET];
    const unsigned tracks = stored == 0 ? DEFAULT_TRACK_COUNT : stored;
    std::size_t pos = FILE_HEADER_SIZE;
    for (unsigned t = 0; t < tracks; ++t) {
        const std::size_t size = load_u16_le(&song.at(pos + TRACK_SIZE_OFFSET));
        const std::uint8_t channel = song.at(pos + TRACK_CHANNEL_OFFSET);
        long time = 0;
        for (std::size_t e = pos + TRACK_HEADER_SIZE; e + EVENT_SIZE <= pos + size; e += EVENT_SIZE) {
            const std::uint8_t code = song.at(e + EVENT_CODE);
            if (code == TRACK_END) {
                break;
            }
            if (code < NOTE_LIMIT && channel != UNPLAYED_CHANNEL) {
                notes.push_back(RcpNote{channel, code, time, song[e + EVENT_GATE], song[e + EVENT_VELOCITY]});
            }
            if (code < TIMED_LIMIT) {
                time += song[e + EVENT_STEP];
            }
        }
        pos += size;
    }
    return notes;
}

using Voice = std::pair<unsigned, unsigned>;  // channel, key

template <typename N>
std::map<Voice, std::vector<N>> by_voice(const std::vector<N>& notes) {
    std::map<Voice, std::vector<N>> voices;
    for (const N& n : notes) {
        voices[{n.channel, n.key}].push_back(n);
    }
    return voices;
}

long floor_div(long a, long b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

long ceil_div(long a, long b) {
    return -floor_div(-a, b);
}

// SMF ticks allowed for a time of `from`..`to` RCP ticks, widened by one tick
// for the player's quantizing.
struct TickRange {
    long low = 0;
    long high = 0;
};

TickRange smf_ticks(long from, long to, unsigned timebase, unsigned division) {
    const long tb = static_cast<long>(timebase);
    const long div = static_cast<long>(division);
    return TickRange{floor_div(from * div, tb) - 1, ceil_div(to * div, tb) + 1};
}

std::string describe(const smf::Note& n) {
    std::ostringstream text;
    text << "channel " << n.channel << " key " << n.key << " velocity " << n.velocity << " ticks " << n.start
         << ".." << n.end;
    return text.str();
}

std::string timidity_absence() {
    if (std::system("command -v timidity >/dev/null 2>&1") != 0) {
        return "TiMidity++ (timidity) is not installed; .ci/run installs it";
    }
    return "";
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "TiMidity++ runs on the Linux side only; the Linux build's player tests check the same "
                        "fluctuation code";
#endif
        const std::string absence = timidity_absence();
        if (!absence.empty()) {
            if (std::getenv("CI") != nullptr) {
                FAIL() << absence;
            }
            GTEST_SKIP() << absence;
        }
        // Writing a MIDI file needs no instruments: an empty configuration
        // keeps the conversion free of whatever sound fonts the machine has.
        songs::write_file("none.cfg", {});
        demo_ = songs::make_song(songs::demo_song());
        songs::write_file("demo.rcp", demo_);
        reference_ = convert("demo.rcp");
    }

    // The player's Standard MIDI File of an RCP song.
    static smf::Song convert(const std::string& rcp) {
        const std::string mid = rcp + ".mid";
        const std::string command = "timidity -c none.cfg -Om -o " + mid + " " + rcp + " >" + rcp + ".log 2>&1";
        const int status = std::system(command.c_str());
#ifdef _WIN32
        const bool converted = status == 0;
#else
        const bool converted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
        EXPECT_TRUE(converted) << command << " gave status " << status;
        return smf::read_smf(songs::read_file(mid));
    }

    // Runs swaygen on the demo song with the options, on every track.
    Bytes fluctuate(std::vector<std::string> options, long long clock = CLOCK_SECONDS) {
        options.insert(options.end(), {"ALL", "demo.rcp", "out.rcp"});
        const auto result = run_in_process(options, "", clock);
        EXPECT_EQ(result.status, 0) << result.out;
        return songs::read_file("out.rcp");
    }

    // The player plays exactly the sounding notes of the RCP song, at their
    // times and for their gates.
    static void expect_plays_as_written(const Bytes& song, const smf::Song& played) {
        const unsigned timebase = rcp_timebase(song);
        const auto written = by_voice(rcp_notes(song));
        const auto heard = by_voice(played.notes);
        std::size_t sounding = 0;
        for (const auto& [voice, notes] : written) {
            std::vector<RcpNote> expected;
            std::copy_if(notes.begin(), notes.end(), std::back_inserter(expected), [](const RcpNote& n) { return n.sounds(); });
            sounding += expected.size();
            const auto found = heard.find(voice);
            const std::size_t count = found == heard.end() ? 0 : found->second.size();
            ASSERT_EQ(count, expected.size()) << "channel " << voice.first << " key " << voice.second;
            for (std::size_t i = 0; i < count; ++i) {
                const RcpNote& w = expected[i];
                const smf::Note& h = found->second[i];
                const TickRange start = smf_ticks(w.start, w.start, timebase, played.division);
                const long release = w.start + static_cast<long>(w.gate);
                const TickRange end = smf_ticks(release, release, timebase, played.division);
                EXPECT_EQ(h.velocity, w.velocity) << describe(h);
                EXPECT_TRUE(h.start >= start.low && h.start <= start.high) << describe(h) << ", RCP tick " << w.start;
                EXPECT_TRUE(h.end >= end.low && h.end <= end.high) << describe(h) << ", RCP gate " << w.gate;
            }
        }
        EXPECT_EQ(played.notes.size(), sounding);
        EXPECT_EQ(played.unterminated_notes, 0u);
    }

    TempDir dir_;  // the current folder while the test runs
    Bytes demo_;
    smf::Song reference_;
};

TEST_F(PlayerTest, PlaysTheExampleSongAsWritten) {
    EXPECT_EQ(rcp_timebase(demo_), 48u);
    EXPECT_EQ(reference_.division, 144u);
    EXPECT_EQ(reference_.stray_note_offs, 0u);
    ASSERT_EQ(reference_.notes.size(), rcp_notes(demo_).size());
    expect_plays_as_written(demo_, reference_);
}

TEST_F(PlayerTest, SilencesNotesOfGateOrVelocityZero) {
    songs::SongPlan zeros;
    zeros.track_count_byte = 1;
    zeros.tracks = {songs::TrackPlan{4,
                                    songs::join({songs::note(60, 48, 40, 100), songs::note(62, 48, 0, 100),
                                                 songs::note(64, 48, 40, 0), songs::note(65, 48, 40, 1),
                                                 songs::measure_end(), songs::track_end()}),
                                    std::nullopt, "zeros"}};
    const Bytes song = songs::make_song(zeros);
    songs::write_file("zeros.rcp", song);
    const smf::Song played = convert("zeros.rcp");
    ASSERT_EQ(played.notes.size(), 2u);
    EXPECT_EQ(played.notes[0].key, 60u);
    EXPECT_EQ(played.notes[1].key, 65u);
    EXPECT_EQ(played.notes[1].velocity, 1u);
    // The velocity-0 note leaves its note-on of velocity 0 and its note-off.
    EXPECT_EQ(played.stray_note_offs, 2u);
    expect_plays_as_written(song, played);
}

struct VelocityCase {
    std::vector<std::string> options;
    long low;   // least change of a velocity
    long high;  // greatest change
};

// Velocity fluctuation only: every note stays at its time and for its
// duration, its velocity within the amount (clamped to 0..127); a note whose
// velocity may have become 0 may be silent.
TEST_F(PlayerTest, VelocityFluctuationKeepsEveryNoteInPlace) {
    const VelocityCase cases[] = {
        {{"/V10"}, 0, 10},
        {{"/V-10"}, -10, 0},
        {{"/v10"}, -10, 10},
        {{"/v10", "/P2"}, -10, 10},
        {{"/N", "/V-10"}, -10, -10},
        {{"/N", "/V-90"}, -90, -90},  // the demo's velocities of 90 and less become 0
    };
    for (const VelocityCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const Bytes out = fluctuate(c.options);
        const smf::Song played = convert("out.rcp");
        expect_plays_as_written(out, played);

        std::map<std::tuple<unsigned, unsigned, long, long>, std::vector<unsigned>> heard;
        for (const smf::Note& n : played.notes) {
            heard[{n.channel, n.key, n.start, n.end}].push_back(n.velocity);
        }
        unsigned changed = 0;
        unsigned silenced = 0;
        for (const smf::Note& n : reference_.notes) {
            const long low = std::clamp(static_cast<long>(n.velocity) + c.low, 0L, 127L);
            const long high = std::clamp(static_cast<long>(n.velocity) + c.high, 0L, 127L);
            auto found = heard.find({n.channel, n.key, n.start, n.end});
            if (found == heard.end() || found->second.empty()) {
                EXPECT_EQ(low, 0) << "missing: " << describe(n);
                ++silenced;
                continue;
            }
            const long velocity = static_cast<long>(found->second.back());
            found->second.pop_back();
            EXPECT_TRUE(velocity >= std::max(low, 1L) && velocity <= high)
                << describe(n) << " became velocity " << velocity;
            changed += velocity != static_cast<long>(n.velocity) ? 1 : 0;
        }
        for (const auto& [key, left] : heard) {
            EXPECT_TRUE(left.empty()) << "a note the example song does not have: channel " << std::get<0>(key)
                                      << " key " << std::get<1>(key) << " at " << std::get<2>(key);
        }
        EXPECT_GT(changed + silenced, reference_.notes.size() / 4) << "the song hardly changed";
        if (c.low == -90) {
            EXPECT_GT(silenced, 0u);
            EXPECT_GT(changed, 0u);
        }
    }
}

struct StepCase {
    std::vector<std::string> options;
    long amount;  // the magnitude S of the step amount
    long long clock;
};

// Step-time fluctuation only: per channel and key the same notes in the same
// order with the same velocities, none silenced, each start and end moved by
// a drift within -S..S-1 ticks.
TEST_F(PlayerTest, StepFluctuationMovesNotesWithinTheDriftBound) {
    const StepCase cases[] = {
        {{"/S5"}, 5, CLOCK_SECONDS},
        {{"/S10", "/P2"}, 10, CLOCK_SECONDS},
        {{"/S-5"}, 5, CLOCK_SECONDS},
        // Amounts above many of the song's gates: every note still sounds.
        {{"/S30"}, 30, CLOCK_SECONDS},
    };
    const unsigned timebase = rcp_timebase(demo_);
    const auto before = by_voice(reference_.notes);
    for (const StepCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const Bytes out = fluctuate(c.options, c.clock);
        const smf::Song played = convert("out.rcp");
        expect_plays_as_written(out, played);

        const TickRange bound = smf_ticks(-c.amount, c.amount - 1, timebase, played.division);
        const auto written = by_voice(rcp_notes(out));
        const auto after = by_voice(played.notes);
        unsigned moved = 0;
        unsigned silenced = 0;
        for (const auto& [voice, notes] : before) {
            std::vector<smf::Note> expected;
            const std::vector<RcpNote>& rcp = written.at(voice);
            ASSERT_EQ(rcp.size(), notes.size());
            for (std::size_t i = 0; i < notes.size(); ++i) {
                if (rcp[i].sounds()) {
                    expected.push_back(notes[i]);
                } else {
                    EXPECT_EQ(rcp[i].gate, 0u);
                    ++silenced;
                }
            }
            const auto found = after.find(voice);
            const std::vector<smf::Note> none;
            const std::vector<smf::Note>& heard = found == after.end() ? none : found->second;
            ASSERT_EQ(heard.size(), expected.size()) << "channel " << voice.first << " key " << voice.second;
            for (std::size_t i = 0; i < heard.size(); ++i) {
                const smf::Note& was = expected[i];
                const smf::Note& now = heard[i];
                const long start_shift = now.start - was.start;
                const long end_shift = now.end - was.end;
                EXPECT_EQ(now.velocity, was.velocity) << describe(now);
                EXPECT_TRUE(start_shift >= bound.low && start_shift <= bound.high)
                    << describe(was) << " started " << start_shift << " ticks away";
                EXPECT_TRUE(end_shift >= bound.low && end_shift <= bound.high)
                    << describe(was) << " ended " << end_shift << " ticks away";
                moved += start_shift != 0 ? 1 : 0;
            }
        }
        EXPECT_GT(moved, reference_.notes.size() / 4) << "the song hardly changed";
        EXPECT_EQ(silenced, 0u) << "a note that sounded is never silenced";
    }
}

}  // namespace
}  // namespace swaygen
