// The passes, which gather a run of notes, work out both of a note's possible
// changes for many notes at once and then follow the drift, checked against
// the one-note-at-a-time reference: long random tracks of both layouts from
// several seeds, for every family of settings, one DrawSource carried from
// track to track as in a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fluctuation/draw_source.h"
#include "fluctuation/pass_events.h"
#include "fluctuation/step_pass.h"
#include "fluctuation/velocity_pass.h"
#include "one_step_passes.h"
#include "rcp/event_layout.h"
#include "rcp/layout.h"
#include "song_builder.h"

namespace swaygen {
namespace {

using songs::Bytes;
using testing::EventForm;

// What a family's tracks hold: steps and gates of the whole range, or steps
// next to the ends of a changed step's range, or gates that reach past the
// step (notes that sound into the next event); all with loop marks and stored
// measures. Or notes that end by the next event, in tracks without loops or
// stored measures: the tracks that the runs of notes take.
enum class Timing { Spread, NearLimits, Overlapping, Apart };

struct TrackMaker {
    std::mt19937 g;
    EventForm form;
    Timing timing;
    // One event in command_spacing / 4 is a command: long stretches of notes
    // for a large spacing, runs that outlast a block of draws.
    unsigned command_spacing = 24;

    unsigned below(unsigned n) { return static_cast<unsigned>(g() % n); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(g()); }
    long max_step() const { return form == EventForm::Rcp ? 254 : 65534; }
    long max_value() const { return form == EventForm::Rcp ? 255 : 65535; }

    long step() {
        const long top = max_step();
        switch (timing) {
        case Timing::NearLimits: {
            const unsigned kind = below(4);
            return kind == 0 ? static_cast<long>(below(4)) : kind == 1 ? top + 1 - static_cast<long>(below(12)) : static_cast<long>(below(static_cast<unsigned>(top + 2)));
        }
        case Timing::Overlapping:
            return static_cast<long>(below(48));
        case Timing::Spread:
        case Timing::Apart:
            break;
        }
        const unsigned kind = below(6);
        return kind == 0 ? 0 : kind == 1 ? static_cast<long>(below(static_cast<unsigned>(top + 2))) : static_cast<long>(below(100));
    }

    long gate(long step) {
        const long top = max_value();
        if (timing == Timing::Apart) {
            return static_cast<long>(below(static_cast<unsigned>(step + 1)));
        }
        if (timing == Timing::Overlapping || below(3) == 0) {
            return std::min(top, step + static_cast<long>(below(40)));  // at or past the step
        }
        return below(4) == 0 ? top - static_cast<long>(below(3)) : static_cast<long>(below(static_cast<unsigned>(top + 1)));
    }

    void put(Bytes& bytes, std::uint8_t code, long step, long gate, std::uint8_t velocity) {
        const auto s = static_cast<std::uint16_t>(step);
        const auto t = static_cast<std::uint16_t>(gate);
        if (form == EventForm::Rcp) {
            bytes.insert(bytes.end(), {code, static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(t), velocity});
        } else {
            bytes.insert(bytes.end(), {code, velocity, static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8),
                                       static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t >> 8)});
        }
    }

    // Notes most of all, with measure marks, other commands, now and then a
    // TRACK_END with events after it, and a partial last event.
    Bytes track(unsigned events) {
        Bytes bytes;
        for (unsigned e = 0; e < events; ++e) {
            const unsigned kind = below(command_spacing);
            std::uint8_t code = static_cast<std::uint8_t>(below(NOTE_LIMIT));
            if (kind == 0) {
                code = MEASURE_END;
            } else if (kind == 1) {
                code = timing == Timing::Apart ? MEASURE_END : SAME_MEASURE;
            } else if (kind == 2) {
                code = static_cast<std::uint8_t>(0x80 + below(0x70));  // a command with a step time
            } else if (kind == 3) {
                // One without a step time; loop marks but where the runs are tested.
                constexpr std::uint8_t WITHOUT_STEP[] = {0xF5, 0xFF, LOOP_END, LOOP_START};
                code = WITHOUT_STEP[below(timing == Timing::Apart ? 2 : 4)];
            }
            const long s = step();
            put(bytes, code, s, gate(s), byte());
        }
        if (below(3) == 0) {
            put(bytes, TRACK_END, 0, 0, 0);
            put(bytes, 60, 48, 40, 100);
        }
        for (unsigned b = below(3); b > 0; --b) {
            bytes.push_back(byte());
        }
        return bytes;
    }
};

Settings with_positions(Settings s, std::initializer_list<int> positions, bool exclude) {
    s.position_count = 0;
    for (const int p : positions) {
        s.position_list[s.position_count++] = static_cast<std::int16_t>(p);
    }
    s.exclude_positions = exclude;
    return s;
}

Settings base(int velocity, int step) {
    Settings s;
    s.velocity_amount = static_cast<std::int16_t>(velocity);
    s.step_amount = static_cast<std::int16_t>(step);
    return s;
}

struct Family {
    const char* name;
    Settings settings;
    Timing timing;
    unsigned command_spacing;
};

std::vector<Family> families() {
    std::vector<Family> list;
    const auto add = [&](const char* name, Settings s, Timing timing = Timing::Spread, unsigned spacing = 24) {
        list.push_back({name, s, timing, spacing});
    };
    add("V10 S5", base(10, 5));
    // Runs of hundreds of notes, cut by the end of a block of draws (128
    // notes that take two draws each, 256 that take one), by the end of the
    // chosen measures, by TRACK_END and by the end of the events.
    add("long runs", base(10, 5), Timing::Spread, 1600);
    add("long runs, overlapping gates", base(-7, 30), Timing::Overlapping, 800);
    // The runs of notes, in every form the build and processor have.
    add("runs, notes apart", base(10, 5), Timing::Apart);
    add("long runs, notes apart", base(-7, 30), Timing::Apart, 1600);
    add("dense marks, notes apart", base(10, 254), Timing::Apart, 6);
    add("long runs near the limits", base(32767, 254), Timing::NearLimits, 1600);
    Settings fixed_runs = base(-100, 0);
    fixed_runs.fixed_velocity = true;
    add("long runs, fixed velocity", fixed_runs, Timing::Spread, 1600);
    Settings symmetric_runs = base(-300, 0);
    symmetric_runs.symmetric_velocity = true;
    add("long runs, -n..+n", symmetric_runs, Timing::Spread, 400);
    for (const int rate : {2, 3, 7, 100, 32767}) {
        Settings s = base(10, 5);
        s.rate_divisor = static_cast<std::int16_t>(rate);
        add("rates", s);
    }
    add("positions", with_positions(base(10, 5), {0, 48, 96}, false));
    add("positions excluded", with_positions(base(10, 5), {0, 48, 96}, true));
    Settings rated = with_positions(base(7, 9), {0, 12, 36, 37, 300}, false);
    rated.rate_divisor = 3;
    add("positions at a rate", rated);
    const auto measures = [&](std::int16_t first, std::int16_t last) {
        Settings s = base(10, 5);
        s.first_measure = first;
        s.last_measure = last;
        return s;
    };
    add("measures 2..5", measures(2, 5));
    add("measures 0..1", measures(0, 1));
    add("measures 30..40", with_positions(measures(30, 40), {0, 24}, true));
    add("first after last", measures(6, 3));
    add("measures 2..3, long runs", measures(2, 3), Timing::Spread, 200);
    // Runs over many measure marks, and runs ended by the last chosen one.
    add("measures 4..40, dense marks", measures(4, 40), Timing::Spread, 8);
    add("every measure, dense marks", base(-9, 7), Timing::Overlapping, 6);
    for (const int v : {-10, -128, -32768, 16384, 32767}) {
        add("velocity 0..n", base(v, 0));
    }
    for (const int v : {10, -10, 16383, -16384, -32768}) {
        Settings s = base(v, 0);
        s.symmetric_velocity = true;
        add("velocity -n..+n", s);
    }
    for (const int v : {10, -10, 300, -32768}) {
        Settings s = base(v, 0);
        s.fixed_velocity = true;
        s.symmetric_velocity = v < 0;  // ignored in the fixed mode
        add("fixed velocity", s);
    }
    for (const int s : {1, 5, 127, 254, 255, 1000, 32767, -5, -32768}) {
        add("steps near the limits", base(0, s), Timing::NearLimits);
    }
    for (const int s : {3, 20, 200, 30000}) {
        add("overlapping gates", base(5, s), Timing::Overlapping);
    }
    Settings every = base(-20, 40);
    every.rate_divisor = 2;
    every.first_measure = 3;
    add("everything together", with_positions(every, {0, 96}, true), Timing::Overlapping);
    return list;
}

template <typename Layout>
void run_passes(Bytes& events, const Settings& settings, DrawSource& draws) {
    if (settings.velocity_amount != 0) {
        velocity_pass_events<Layout>(events.data(), events.size(), settings, draws);
    }
    if (settings.step_amount != 0) {
        step_pass_events<Layout>(events.data(), events.size(), settings, draws);
    }
}

// The passes on a copy of the track against the one-note-at-a-time passes on
// another, from the same place in the draws: the same bytes, and both
// generators left at the same state.
void expect_passes_match_reference(const Bytes& track, const Settings& settings, EventForm form, RandomSource& reference,
                                   DrawSource& draws, const std::string& what) {
    Bytes expected = track;
    Bytes events = track;
    if (settings.velocity_amount != 0) {
        testing::one_step_velocity_pass(expected, settings, reference, form);
    }
    if (settings.step_amount != 0) {
        testing::one_step_step_pass(expected, settings, reference, form);
    }
    if (form == EventForm::Rcp) {
        run_passes<RcpEventLayout>(events, settings, draws);
    } else {
        run_passes<G36EventLayout>(events, settings, draws);
    }
    ASSERT_EQ(events, expected) << what;
    ASSERT_EQ(draw_state(draws), reference.state) << what;
}

TEST(PassStages, MatchTheOneNoteAtATimePassesForEveryFamilyAndLayout) {
    for (const Family& family : families()) {
        for (const EventForm form : {EventForm::Rcp, EventForm::G36}) {
            for (const unsigned seed : {1u, 77u, 4242u}) {
                TrackMaker maker{std::mt19937(seed * 7919u + static_cast<unsigned>(family.settings.rate_divisor)), form, family.timing,
                                 family.command_spacing};
                const Settings& settings = family.settings;
                RandomSource reference;
                seed_random(reference, static_cast<std::uint16_t>(seed * 2654435761u >> 16));
                DrawSource draws = draws_from(reference);
                // Tracks spanning many draw blocks, and short ones between
                // them that share a block.
                for (const unsigned length : {20000u, 7u, 150u, 9000u}) {
                    const Bytes track = maker.track(length);
                    const std::string what = std::string(family.name) + (form == EventForm::Rcp ? " RCP" : " G36") +
                                             " seed " + std::to_string(seed) + " length " + std::to_string(length) +
                                             " V" + std::to_string(settings.velocity_amount) + " S" +
                                             std::to_string(settings.step_amount) + " P" +
                                             std::to_string(settings.rate_divisor);
                    if (family.timing == Timing::Apart) {
                        const std::size_t count = track.size() / (form == EventForm::Rcp ? EVENT_SIZE : G36_EVENT_SIZE);
                        ASSERT_FALSE(form == EventForm::Rcp ? needs_settling<RcpEventLayout>(track.data(), count)
                                                            : needs_settling<G36EventLayout>(track.data(), count))
                            << what << ": the runs of notes take the track";
                    }
                    ASSERT_NO_FATAL_FAILURE(expect_passes_match_reference(track, settings, form, reference, draws, what));
                }
            }
        }
    }
}

// Tracks of more than 32767 measures, whose count wraps from 32767 to
// -32768: runs over marks stop at measure 32767, and go on after it where
// the wrapped measures are chosen too.
TEST(PassStages, RunsOverMeasureMarksFollowTheCountPast32767) {
    struct Range {
        std::int16_t first;
        std::int16_t last;
    };
    for (const Range range : {Range{-32768, 32767}, Range{32700, 32767}, Range{-32768, -32700}, Range{1, 32767}}) {
        for (const EventForm form : {EventForm::Rcp, EventForm::G36}) {
            TrackMaker maker{std::mt19937(9), form, Timing::Spread, 24};
            Bytes track;
            for (unsigned e = 0; e < 105000; ++e) {
                const bool mark = e % 3 == 2;
                const long step = maker.step();
                maker.put(track, mark ? (e % 2 == 0 ? SAME_MEASURE : MEASURE_END) : static_cast<std::uint8_t>(maker.below(NOTE_LIMIT)),
                          step, maker.gate(step), maker.byte());
            }
            Settings settings = base(10, 5);
            settings.first_measure = range.first;
            settings.last_measure = range.last;
            RandomSource reference;
            seed_random(reference, 77);
            DrawSource draws = draws_from(reference);
            const std::string what = "measures " + std::to_string(range.first) + ".." + std::to_string(range.last) +
                                     (form == EventForm::Rcp ? " RCP" : " G36");
            ASSERT_NO_FATAL_FAILURE(expect_passes_match_reference(track, settings, form, reference, draws, what));
        }
    }
}

// One draw source carried through tracks whose passes alternate between the
// walk in runs (every rate draw won, every position chosen) and the walk note
// by note, so that each hands the source to the other mid-block.
TEST(PassStages, RunsAndNoteByNoteWalksHandTheDrawsOn) {
    std::vector<Settings> mixed;
    mixed.push_back(base(10, 5));
    Settings rated = base(10, 5);
    rated.rate_divisor = 3;
    mixed.push_back(rated);
    mixed.push_back(with_positions(base(-4, 9), {0, 24}, true));
    Settings fixed = base(3, 0);
    fixed.fixed_velocity = true;
    mixed.push_back(fixed);
    mixed.push_back(base(0, 2));
    for (const EventForm form : {EventForm::Rcp, EventForm::G36}) {
        std::mt19937 choices(5);
        TrackMaker maker{std::mt19937(17), form, Timing::Spread, 400};
        RandomSource reference;
        seed_random(reference, 4321);
        DrawSource draws = draws_from(reference);
        for (int track = 0; track < 120; ++track) {
            const Settings& settings = mixed[choices() % mixed.size()];
            const Bytes events = maker.track(choices() % 3 == 0 ? 3000u : static_cast<unsigned>(choices() % 90));
            ASSERT_NO_FATAL_FAILURE(
                expect_passes_match_reference(events, settings, form, reference, draws, "track " + std::to_string(track)));
        }
    }
}

// The ways of working an RCP velocity run eight events at a time that this
// build and processor have: every one of them is held equal to the portable
// form, the SSE2 one also where the passes take a wider one.
std::vector<RunLanes> velocity_lanes_here() {
    std::vector<RunLanes> lanes{RunLanes::Sse2};
#if SWAYGEN_RCP_VELOCITY_IN_AVX2
    if (processor_has_avx2()) {
        lanes.push_back(RunLanes::Avx2);
    }
#endif
    return lanes;
}

// The ways of working an RCP step run eight events at a time that this build
// and processor have: each is held equal to the portable form, the SSE2 one
// also where the passes take a wider one.
std::vector<RunLanes> step_lanes_here() {
    std::vector<RunLanes> lanes{RunLanes::Sse2};
#if SWAYGEN_RCP_STEP_IN_AVX2
    if (step_runs_in_avx2()) {
        lanes.push_back(RunLanes::Avx2);
    }
#endif
    return lanes;
}

const char* lanes_name(RunLanes lanes) {
    return lanes == RunLanes::Avx2 ? "AVX2" : "SSE2";
}

// The RCP runs worked in SSE2 against the portable note-by-note forms, which
// other builds (WebAssembly) use: runs of every length up to a block's, ended
// by a command, by their limit or by the events' end, with 0..9 events to
// read past them; amounts over the whole 16-bit range and near 0, steps and
// gates at their limits, drifts of either sign. Both must give the same run
// length, and the bytes past a run must stay as they are.
TEST(PassStages, RcpRunsInSse2MatchThePortableForms) {
    if (!RCP_RUNS_IN_SSE2) {
        GTEST_SKIP() << "this build has no SSE2";
    }
    std::mt19937 g(2024);
    const auto below = [&](unsigned n) { return static_cast<unsigned>(g() % n); };
    const auto timing_byte = [&] {
        const unsigned kind = below(4);
        return static_cast<std::uint8_t>(kind == 0 ? below(3) : kind == 1 ? 253 + below(3) : below(256));
    };
    for (int round = 0; round < 8000; ++round) {
        const std::size_t room = 1 + (below(4) == 0 ? below(DRAW_BLOCK + 10) : below(40));
        const std::size_t limit = 1 + below(static_cast<unsigned>(std::min<std::size_t>(room, DRAW_BLOCK)));
        const unsigned command_spacing = below(2) == 0 ? 6 : 300;
        Bytes events(room * EVENT_SIZE);
        for (std::size_t e = 0; e < room; ++e) {
            const bool note = e == 0 || below(command_spacing) != 0;
            events[e * EVENT_SIZE + EVENT_CODE] = note ? static_cast<std::uint8_t>(below(NOTE_LIMIT)) : static_cast<std::uint8_t>(0x80 + below(0x80));
            events[e * EVENT_SIZE + EVENT_STEP] = timing_byte();
            events[e * EVENT_SIZE + EVENT_GATE] = timing_byte();
            events[e * EVENT_SIZE + EVENT_VELOCITY] = static_cast<std::uint8_t>(below(256));
        }
        // Seven amounts past the run may be read.
        std::vector<std::int16_t> velocity_amounts(limit + 8);
        std::vector<std::int16_t> step_amounts(limit + 8);
        const bool small = below(2) == 0;
        for (std::size_t j = 0; j < limit + 8; ++j) {
            velocity_amounts[j] = static_cast<std::int16_t>(small ? static_cast<int>(below(41)) - 20 : static_cast<int>(g() & 0xFFFF) - 32768);
            step_amounts[j] = static_cast<std::int16_t>(small ? below(9) : below(32768));
        }
        const long start = static_cast<long>(below(61)) - 30;
        const std::string what = "round " + std::to_string(round) + " limit " + std::to_string(limit) + " room " + std::to_string(room);

        Bytes in_lanes = events;
        Bytes note_by_note = events;
        const std::size_t portable_velocities = velocity_run_portable<RcpEventLayout>(note_by_note.data(), RunBounds{limit, 0, limit}, velocity_amounts.data()).notes;
        for (const RunLanes lanes : velocity_lanes_here()) {
            in_lanes = events;
            const std::size_t lanes_velocities = rcp_velocity_run_in(lanes, in_lanes.data(), RunBounds{limit, 0, room}, velocity_amounts.data()).notes;
            ASSERT_EQ(lanes_velocities, portable_velocities) << "velocity " << lanes_name(lanes) << " " << what;
            ASSERT_EQ(in_lanes, note_by_note) << "velocity " << lanes_name(lanes) << " " << what;
        }

        const Bytes before_steps = in_lanes;
        long portable_drift = start;
        const std::size_t portable_steps = step_run_portable<RcpEventLayout>(note_by_note.data(), RunBounds{limit, 0, limit}, step_amounts.data(), portable_drift).notes;
        for (const RunLanes lanes : step_lanes_here()) {
            in_lanes = before_steps;
            long lanes_drift = start;
            const std::size_t lanes_steps = rcp_step_run_in(lanes, in_lanes.data(), RunBounds{limit, 0, room}, step_amounts.data(), lanes_drift).notes;
            ASSERT_EQ(lanes_steps, portable_steps) << "step " << lanes_name(lanes) << " " << what;
            ASSERT_EQ(in_lanes, note_by_note) << "step " << lanes_name(lanes) << " " << what;
            ASSERT_EQ(lanes_drift, portable_drift) << "step " << lanes_name(lanes) << " " << what;
        }
    }
}

// Runs of notes alone, which SSE2 works eight at a time by the body without
// lane masks while eight are left: lengths next to multiples of eight, with
// 0..9 events to read past the run, velocities at 0..1 and 126..255 and
// amounts at the ends of the 16-bit range and next to 0 and 127.
TEST(PassStages, RcpVelocityRunsOfNotesAloneMatchThePortableForm) {
    if (!RCP_RUNS_IN_SSE2) {
        GTEST_SKIP() << "this build has no SSE2";
    }
    const std::uint8_t velocities[] = {0, 1, 126, 127, 128, 255};
    const std::int16_t amounts_at_ends[] = {-32768, -32767, -255, -128, -127, -1, 0, 1, 126, 127, 128, 255, 32767};
    for (const std::size_t limit : {std::size_t{8}, std::size_t{9}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{255}, DRAW_BLOCK}) {
        for (std::size_t past = 0; past <= 9; ++past) {
            const std::size_t room = limit + past;
            Bytes events(room * EVENT_SIZE);
            std::vector<std::int16_t> amounts(limit + 8);
            for (std::size_t e = 0; e < room; ++e) {
                events[e * EVENT_SIZE + EVENT_CODE] = static_cast<std::uint8_t>((e * 37) % NOTE_LIMIT);
                events[e * EVENT_SIZE + EVENT_STEP] = static_cast<std::uint8_t>(e * 11);
                events[e * EVENT_SIZE + EVENT_GATE] = static_cast<std::uint8_t>(255 - e * 13);
                events[e * EVENT_SIZE + EVENT_VELOCITY] = velocities[(e + past) % std::size(velocities)];
            }
            for (std::size_t j = 0; j < amounts.size(); ++j) {
                amounts[j] = amounts_at_ends[(j * 5 + limit) % std::size(amounts_at_ends)];
            }
            Bytes note_by_note = events;
            ASSERT_EQ(velocity_run_portable<RcpEventLayout>(note_by_note.data(), RunBounds{limit, 0, limit}, amounts.data()).notes, limit);
            for (const RunLanes lanes : velocity_lanes_here()) {
                Bytes in_lanes = events;
                const std::string what = std::string(lanes_name(lanes)) + " limit " + std::to_string(limit) + " room " + std::to_string(room);
                ASSERT_EQ(rcp_velocity_run_in(lanes, in_lanes.data(), RunBounds{limit, 0, room}, amounts.data()).notes, limit) << what;
                ASSERT_EQ(in_lanes, note_by_note) << what;
                ASSERT_NE(in_lanes, events) << what;
            }
        }
    }
}

// A run over measure marks in SSE2 against the portable form, the velocity
// run and then the step run: both go through the same events and notes and
// leave the same bytes and drift.
void expect_runs_match_portable(const Bytes& events, const RunBounds& bounds, const std::vector<std::int16_t>& velocity_amounts,
                                const std::vector<std::int16_t>& step_amounts, long drift, const std::string& what) {
    Bytes in_lanes = events;
    Bytes one_by_one = events;
    const RunDone portable_velocities = velocity_run_portable<RcpEventLayout>(one_by_one.data(), bounds, velocity_amounts.data());
    for (const RunLanes lanes : velocity_lanes_here()) {
        in_lanes = events;
        const RunDone lanes_velocities = rcp_velocity_run_in(lanes, in_lanes.data(), bounds, velocity_amounts.data());
        ASSERT_EQ(lanes_velocities.events, portable_velocities.events) << "velocity " << lanes_name(lanes) << " " << what;
        ASSERT_EQ(lanes_velocities.notes, portable_velocities.notes) << "velocity " << lanes_name(lanes) << " " << what;
        ASSERT_EQ(in_lanes, one_by_one) << "velocity " << lanes_name(lanes) << " " << what;
    }
    const Bytes before_steps = in_lanes;
    long portable_drift = drift;
    const RunDone portable_steps = step_run_portable<RcpEventLayout>(one_by_one.data(), bounds, step_amounts.data(), portable_drift);
    for (const RunLanes lanes : step_lanes_here()) {
        in_lanes = before_steps;
        long lanes_drift = drift;
        const RunDone lanes_steps = rcp_step_run_in(lanes, in_lanes.data(), bounds, step_amounts.data(), lanes_drift);
        ASSERT_EQ(lanes_steps.events, portable_steps.events) << "step " << lanes_name(lanes) << " " << what;
        ASSERT_EQ(lanes_steps.notes, portable_steps.notes) << "step " << lanes_name(lanes) << " " << what;
        ASSERT_EQ(in_lanes, one_by_one) << "step " << lanes_name(lanes) << " " << what;
        ASSERT_EQ(lanes_drift, portable_drift) << "step " << lanes_name(lanes) << " " << what;
    }
}

// Runs that go on over measure marks, in SSE2 against the portable forms:
// marks now and then or in clusters (two or more in a group of eight, one
// first in a group), runs that may pass none, a few or every mark, runs cut
// by their note limit next to a mark, by another command or by the events'
// end. Both must go through the same events and notes.
TEST(PassStages, RcpRunsOverMeasureMarksMatchThePortableForms) {
    if (!RCP_RUNS_IN_SSE2) {
        GTEST_SKIP() << "this build has no SSE2";
    }
    std::mt19937 g(2025);
    const auto below = [&](unsigned n) { return static_cast<unsigned>(g() % n); };
    for (int round = 0; round < 8000; ++round) {
        const std::size_t room = 1 + (below(4) == 0 ? below(DRAW_BLOCK + 40) : below(40));
        const unsigned mark_spacing = 2 + below(16);
        Bytes events(room * EVENT_SIZE);
        for (std::size_t e = 0; e < room; ++e) {
            const unsigned kind = e == 0 ? 1 : below(mark_spacing * 8);
            std::uint8_t code = static_cast<std::uint8_t>(below(NOTE_LIMIT));
            if (kind < 8) {
                code = below(2) == 0 ? SAME_MEASURE : MEASURE_END;
            } else if (kind == 8) {
                code = static_cast<std::uint8_t>(0x80 + below(0x7C));
            }
            events[e * EVENT_SIZE + EVENT_CODE] = e == 0 ? static_cast<std::uint8_t>(below(NOTE_LIMIT)) : code;
            for (const std::size_t offset : {EVENT_STEP, EVENT_GATE, EVENT_VELOCITY}) {
                events[e * EVENT_SIZE + offset] = static_cast<std::uint8_t>(below(256));
            }
        }
        const RunBounds bounds{1 + below(static_cast<unsigned>(std::min<std::size_t>(room, DRAW_BLOCK))),
                               below(3) == 0 ? std::size_t{32000} : below(4), room};
        std::vector<std::int16_t> velocity_amounts(bounds.notes + 8);
        std::vector<std::int16_t> step_amounts(bounds.notes + 8);
        for (std::size_t j = 0; j < bounds.notes + 8; ++j) {
            velocity_amounts[j] = static_cast<std::int16_t>(static_cast<int>(below(41)) - 20);
            step_amounts[j] = static_cast<std::int16_t>(below(9));
        }
        const std::string what = "round " + std::to_string(round) + " notes " + std::to_string(bounds.notes) +
                                 " marks " + std::to_string(bounds.marks) + " room " + std::to_string(room);
        const long drift = static_cast<long>(below(21)) - 10;
        ASSERT_NO_FATAL_FAILURE(expect_runs_match_portable(events, bounds, velocity_amounts, step_amounts, drift, what));
    }
}

// Runs over evenly spaced measure marks, in SSE2 against the portable forms:
// a mark after every 1..16 notes, so that a group of eight holds its lone
// mark in every lane, with the run passing every mark, a few or none, and
// ending next to a group's end. Both must go through the same events.
TEST(PassStages, RcpRunsOverEvenlySpacedMarksMatchThePortableForms) {
    if (!RCP_RUNS_IN_SSE2) {
        GTEST_SKIP() << "this build has no SSE2";
    }
    std::mt19937 g(2026);
    for (std::size_t spacing = 2; spacing <= 17; ++spacing) {
        for (std::size_t offset = 0; offset < spacing; ++offset) {
            for (const std::size_t notes : {std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{200}, DRAW_BLOCK}) {
                const std::size_t room = notes + notes / (spacing - 1) + 10;
                Bytes events(room * EVENT_SIZE);
                for (std::size_t e = 0; e < room; ++e) {
                    const bool mark = e > 0 && (e + offset) % spacing == 0;
                    events[e * EVENT_SIZE + EVENT_CODE] = mark ? (e % 3 == 0 ? SAME_MEASURE : MEASURE_END) : static_cast<std::uint8_t>(g() % NOTE_LIMIT);
                    for (const std::size_t byte : {EVENT_STEP, EVENT_GATE, EVENT_VELOCITY}) {
                        events[e * EVENT_SIZE + byte] = static_cast<std::uint8_t>(g());
                    }
                }
                std::vector<std::int16_t> velocity_amounts(notes + 8);
                std::vector<std::int16_t> step_amounts(notes + 8);
                for (std::size_t j = 0; j < notes + 8; ++j) {
                    velocity_amounts[j] = static_cast<std::int16_t>(static_cast<int>(g() % 81) - 40);
                    step_amounts[j] = static_cast<std::int16_t>(g() % 9);
                }
                for (const std::size_t marks : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{32000}}) {
                    const RunBounds bounds{notes, marks, room};
                    const std::string what = "spacing " + std::to_string(spacing) + " offset " + std::to_string(offset) +
                                             " notes " + std::to_string(notes) + " marks " + std::to_string(marks);
                    const long drift = static_cast<long>(g() % 21) - 10;
                    ASSERT_NO_FATAL_FAILURE(expect_runs_match_portable(events, bounds, velocity_amounts, step_amounts, drift, what));
                }
            }
        }
    }
}

// The RCP step run in AVX2 against the portable form at the edges of its
// numbers: steps next to 1 and 254 with amounts that just keep them in range
// or just leave it, gates that overlap the next event before or after the
// change or not at all (also 0 and 255, where the moved gate is clamped),
// drifts next to 0, under marks that never come, come once in sixteen events
// (eight notes, then seven and a mark), or every 2..3 events, so that spans
// share a group of eight; runs cut by their note limit or by another command
// at every lane, with 0..9 events readable past the run.
TEST(PassStages, RcpStepRunsInAvx2MatchThePortableFormAtTheEdges) {
#if SWAYGEN_RCP_STEP_IN_AVX2
    if (!step_runs_in_avx2()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    struct Numbers {
        const char* name;
        std::vector<unsigned> steps;
        std::vector<int> amounts;
    };
    const Numbers numbers[] = {
        {"steps next to 1", {1, 2, 3}, {0, 1, 2, 3}},
        {"steps next to 254", {252, 253, 254, 255}, {0, 1, 2, 3}},
        {"amounts next to the step", {0, 1, 2, 127, 128, 253, 254, 255}, {0, 1, 2, 126, 127, 128, 252, 253, 254, 255, 32767}},
    };
    enum class Gates { Overlapping, Equal, Short, Ends };
    enum class Marks { None, EverySixteen, Dense, Commands };
    std::mt19937 g(2027);
    const auto pick = [&g](const auto& values) { return values[g() % values.size()]; };
    for (const Numbers& range : numbers) {
        for (const Gates gates : {Gates::Overlapping, Gates::Equal, Gates::Short, Gates::Ends}) {
            for (const Marks marks : {Marks::None, Marks::EverySixteen, Marks::Dense, Marks::Commands}) {
                for (int round = 0; round < 40; ++round) {
                    const std::size_t notes = 1 + g() % 70;
                    const std::size_t past = g() % 10;
                    Bytes events;
                    std::size_t notes_made = 0;
                    for (std::size_t e = 0; notes_made < notes + past; ++e) {
                        std::uint8_t code = static_cast<std::uint8_t>(g() % NOTE_LIMIT);
                        if (e > 0 && marks == Marks::EverySixteen && e % 16 == 15) {
                            code = MEASURE_END;
                        } else if (e > 0 && marks == Marks::Dense && g() % 5 < 2) {
                            code = g() % 2 == 0 ? SAME_MEASURE : MEASURE_END;
                        } else if (e > 0 && marks == Marks::Commands && g() % 12 == 0) {
                            code = static_cast<std::uint8_t>(0x80 + g() % 0x7C);
                        } else {
                            ++notes_made;
                        }
                        const unsigned step = pick(range.steps);
                        const auto gate = gates == Gates::Overlapping ? step + 1 + static_cast<unsigned>(g() % 3)
                                              : gates == Gates::Equal     ? step
                                              : gates == Gates::Short     ? step - std::min(step, static_cast<unsigned>(1 + g() % 3))
                                                                          : (g() % 2 == 0 ? 0u : 255u);
                        events.insert(events.end(), {code, static_cast<std::uint8_t>(step), static_cast<std::uint8_t>(std::min(gate, 255u)),
                                                     static_cast<std::uint8_t>(g())});
                    }
                    std::vector<std::int16_t> velocity_amounts(notes + 8, 0);
                    std::vector<std::int16_t> step_amounts(notes + 8);
                    for (std::int16_t& amount : step_amounts) {
                        amount = static_cast<std::int16_t>(pick(range.amounts));
                    }
                    const RunBounds bounds{notes, g() % 4 == 0 ? std::size_t{1} : std::size_t{32000}, events.size() / EVENT_SIZE};
                    const long drift = static_cast<long>(g() % 5) - 2;
                    const std::string what = std::string(range.name) + " gates " + std::to_string(static_cast<int>(gates)) +
                                             " marks " + std::to_string(static_cast<int>(marks)) + " round " + std::to_string(round);
                    ASSERT_NO_FATAL_FAILURE(expect_runs_match_portable(events, bounds, velocity_amounts, step_amounts, drift, what));
                }
            }
        }
    }
#else
    GTEST_SKIP() << "this build has no AVX2 form";
#endif
}

// The drift chain's note in both forms, the conditional move where the
// build has it and the mask of the sign: the same drift after it and the
// same bit for drifts at and next to 0 and at the ends of their range, with
// outcomes of either sign and of 0; and the bits of eight notes give the
// lanes of the notes whose drift was at or above 0.
TEST(PassStages, DriftChainFormsAgree) {
#if SWAYGEN_RCP_RUNS_IN_SSE2
    const std::int32_t drifts[] = {0, -1, 1, -254, 253, -32767, 32766, 7, -7};
    const std::int32_t outcomes[] = {0, -254, -1, 1, 254, -5, 5};
    for (const std::int32_t drift : drifts) {
        for (const std::int32_t down : outcomes) {
            for (const std::int32_t up : outcomes) {
                std::int32_t by_mask = drift;
                std::uint32_t mask_bits = 0b101;
                follow_note_by_mask(by_mask, down, up, mask_bits);
                ASSERT_EQ(by_mask, drift + (drift >= 0 ? down : up)) << drift << " " << down << " " << up;
                ASSERT_EQ(mask_bits, drift >= 0 ? 0b1011u : 0b1010u) << drift;
#if SWAYGEN_DRIFT_BY_CMOV
                std::int32_t by_cmov = drift;
                std::uint32_t cmov_bits = 0b101;
                follow_note_by_cmov(by_cmov, down, up, cmov_bits);
                ASSERT_EQ(by_cmov, by_mask) << drift << " " << down << " " << up;
                ASSERT_EQ(cmov_bits, mask_bits) << drift;
#endif
            }
        }
    }
    for (const std::uint32_t bits : {0x00u, 0xFFu, 0x80u, 0x01u, 0x5Au, 0x1A5u}) {
        alignas(16) std::int16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lanes_of_bits(bits));
        for (int k = 0; k < 8; ++k) {
            ASSERT_EQ(lanes[k], ((bits >> (7 - k)) & 1u) != 0 ? -1 : 0) << "bits " << bits << " lane " << k;
        }
    }
#else
    GTEST_SKIP() << "this build has no SSE2";
#endif
}

// The tracks of every family change: a comparison of passes that changed
// nothing would prove little. The tracks are long enough that a rate of
// 1/32767 touches a few notes, and one of them outlasts the settling.
TEST(PassStages, EveryFamilyChangesItsTracks) {
    for (const Family& family : families()) {
        if (family.settings.first_measure > family.settings.last_measure) {
            continue;
        }
        TrackMaker maker{std::mt19937(3), EventForm::G36, family.timing, family.command_spacing};
        const Bytes original = maker.track(80000);
        Bytes events = original;
        RandomSource random;
        seed_random(random, 99);
        DrawSource draws = draws_from(random);
        run_passes<G36EventLayout>(events, family.settings, draws);
        EXPECT_NE(events, original) << family.name;
    }
}

// Both ways of making a block give the one-step generator's draws, whichever
// of them the build uses.
TEST(PassStages, BlocksFromTheWholeStateAndFromItsHalvesAreTheSame) {
    std::mt19937 states(11);
    std::vector<std::uint32_t> starts = {0u, 1u, 0xFFFFu, 0x10000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (int i = 0; i < 2000; ++i) {
        starts.push_back(static_cast<std::uint32_t>(states()));
    }
    DrawSource whole;
    DrawSource halves;
    for (const std::uint32_t state : starts) {
        fill_block_whole(whole, state);
        fill_block_halves(halves, static_cast<std::uint16_t>(state), static_cast<std::uint16_t>(state >> 16));
        RandomSource reference{state};
        for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
            const std::uint16_t expected = next_random(reference);
            ASSERT_EQ(whole.draws[k], expected) << "state " << state << " draw " << k;
            ASSERT_EQ(halves.draws[k], expected) << "state " << state << " draw " << k;
        }
    }
}

// A block made from the table of pairs of draws holds every second draw, in
// both ways of making it, and the table's last jump lands after all of them.
TEST(PassStages, BlocksOfPairsHoldEverySecondDraw) {
    std::mt19937 states(12);
    std::vector<std::uint32_t> starts = {0u, 1u, 0xFFFFu, 0x10000u, 0x80000000u, 0xFFFFFFFFu};
    for (int i = 0; i < 500; ++i) {
        starts.push_back(static_cast<std::uint32_t>(states()));
    }
    BlockDraws whole{};
    BlockDraws halves{};
    for (const std::uint32_t state : starts) {
        fill_jumps_whole(whole, PAIR_JUMP_TABLE, state);
        fill_jumps_halves(halves, PAIR_JUMP_TABLE, static_cast<std::uint16_t>(state), static_cast<std::uint16_t>(state >> 16));
        RandomSource reference{state};
        for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
            next_random(reference);
            const std::uint16_t expected = next_random(reference);
            ASSERT_EQ(whole[k], expected) << "state " << state << " pair " << k;
            ASSERT_EQ(halves[k], expected) << "state " << state << " pair " << k;
        }
        ASSERT_EQ(PAIR_JUMP_TABLE.multiplier[DRAW_BLOCK] * state + PAIR_JUMP_TABLE.increment[DRAW_BLOCK], reference.state);
    }
}

// The whole-state form compiled for the lane multiplications of SSE4.1 and
// AVX2, as far as this processor has them, gives the one-step draws for both
// tables.
TEST(PassStages, BlocksInWiderLanesAreTheSame) {
#if SWAYGEN_DRAWS_IN_SSE4_1
    std::vector<LaneMultiply> kinds;
    if (processor_lane_multiply() != LaneMultiply::None) {
        kinds.push_back(LaneMultiply::Sse4_1);
    }
    if (processor_lane_multiply() == LaneMultiply::Avx2) {
        kinds.push_back(LaneMultiply::Avx2);
    }
    if (kinds.empty()) {
        GTEST_SKIP() << "the processor has neither SSE4.1 nor AVX2";
    }
    std::mt19937 states(13);
    BlockDraws draws{};
    for (const LaneMultiply lanes : kinds) {
        for (int i = 0; i < 1000; ++i) {
            const auto state = static_cast<std::uint32_t>(i < 3 ? 0xFFFFFFFFu * static_cast<unsigned>(i) : states());
            for (const bool pairs : {false, true}) {
                fill_jumps_in_lanes(lanes, draws, pairs ? PAIR_JUMP_TABLE : JUMP_TABLE, state);
                RandomSource reference{state};
                for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
                    if (pairs) {
                        next_random(reference);
                    }
                    ASSERT_EQ(draws[k], next_random(reference)) << "state " << state << " draw " << k;
                }
            }
        }
    }
#else
    GTEST_SKIP() << "this build makes no draws in wider lanes";
#endif
}

// The remainders of whole blocks, worked with the divisor's shift as a
// constant, against the plain remainder: every divisor of each shift, many
// blocks.
TEST(PassStages, BlockRemaindersForEveryShiftMatchThePlainRemainder) {
    std::vector<std::uint32_t> divisors;
    for (std::uint32_t d = 1; d <= 300; ++d) {
        divisors.push_back(d);
    }
    for (std::uint32_t power = 512; power <= 32768; power *= 2) {
        divisors.insert(divisors.end(), {power - 1, power, power + 1, power + power / 3});
    }
    divisors.insert(divisors.end(), {32767u, 32769u, 65535u, 65537u});
    RandomSource random;
    seed_random(random, 321);
    DrawSource source = draws_from(random);
    BlockRemainders remainders{};
    for (const std::uint32_t d : divisors) {
        const BlockDivisor divisor = make_block_divisor(d);
        for (int block = 0; block < 40; ++block) {
            fill_draws(source, draw_state(source) + static_cast<std::uint32_t>(block) * 2654435761u);
            block_remainders(source, divisor, remainders);
            for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
                ASSERT_EQ(remainders[k], source.draws[k] % d) << "divisor " << d << " draw " << source.draws[k];
            }
        }
    }
}

// A block's amounts in every form the build and processor have, against the
// plain remainder: divisors of every shift and past every draw, offsets and
// flips of both signs, with the 16-bit wrap-around of the sum.
TEST(PassStages, BlockAmountsInEveryFormMatchThePlainRemainder) {
    using Form = void (*)(const BlockDraws&, const AmountRule&, const BlockDivisor&, BlockAmounts&);
    std::vector<std::pair<const char*, Form>> forms{{"portable", block_amounts_portable}};
#if SWAYGEN_DRAWS_IN_SSE4_1
    if (processor_lane_multiply() == LaneMultiply::Avx2) {
        forms.emplace_back("AVX2", [](const BlockDraws& draws, const AmountRule& rule, const BlockDivisor& divisor, BlockAmounts& amounts) {
            block_amounts_avx2(draws, divisor, rule.offset, amount_flip(rule), amounts.data());
        });
    }
#endif
    std::vector<std::uint32_t> divisors = {1, 2, 3, 11, 21, 255, 256, 257, 4097, 32767, 32768, 32769, 65535};
    for (std::uint32_t power = 4; power <= 16384; power *= 2) {
        divisors.insert(divisors.end(), {power - 1, power + 1});
    }
    std::mt19937 g(14);
    BlockDraws draws{};
    for (const std::uint32_t d : divisors) {
        for (const std::int16_t offset : {std::int16_t{0}, std::int16_t{-10}, std::int16_t{127}, std::int16_t{-32768}, std::int16_t{32767}}) {
            for (const bool negate : {false, true}) {
                const AmountRule rule{d, negate, offset, true};
                for (int block = 0; block < 4; ++block) {
                    for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
                        draws[k] = static_cast<std::uint16_t>(block == 0 ? (k * 127) & RANDOM_MAX : g() & RANDOM_MAX);
                    }
                    for (const auto& [name, form] : forms) {
                        BlockAmounts amounts{};
                        form(draws, rule, make_block_divisor(d), amounts);
                        for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
                            const long remainder = static_cast<long>(draws[k] % d);
                            const auto expected = static_cast<std::int16_t>(offset + (negate ? -remainder : remainder));
                            ASSERT_EQ(amounts[k], expected) << name << " divisor " << d << " offset " << offset << " negate " << negate
                                                            << " draw " << draws[k];
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace swaygen
