// The step pass on small tracks built in code, in both layouts: gates of the
// notes sounding across a changed step move with it, and the drift is
// settled at loop marks and stored measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fluctuation/step_pass.h"
#include "one_step_passes.h"
#include "rcp/event_layout.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

using songs::Bytes;

// A step counted down from the layout's largest changed step.
constexpr long TOP = 1'000'000;

// One event of a case in either layout: a note's or a command's code, step
// and gate; for SAME_MEASURE the gate is the index of the event it plays.
struct Ev {
    // Signed and wide on purpose: step has to hold values around TOP, and gate holds -1 while a
    // target is still open.
    std::uint8_t code;
    long step = 0;
    long gate = 0;
};

Ev note(std::uint8_t key, long step, long gate) {
    return Ev{key, step, gate};
}
Ev loop_start() {
    return Ev{LOOP_START};
}
// The repeat count travels in the step field; 0 stands for an endless loop.
Ev loop_end(long count) {
    return Ev{LOOP_END, count};
}
Ev measure_end() {
    return Ev{MEASURE_END};
}
// The index counts events from 0 within the case's list, marks included, and not measures. In a
// list that starts with a note and a measure end, index 2 is the first event of the second
// measure.
Ev stored_measure(long index) {
    return Ev{SAME_MEASURE, 0, index};
}

// Turns a case into stored bytes for one layout and appends the end of track, so one table serves
// both forms.
template <typename Layout>
Bytes render(const std::vector<Ev>& events) {
    Bytes bytes;
    for (const Ev& e : events) {
        // Half of TOP lies far above any 16-bit step, so ordinary steps pass through untouched.
        // TOP + 2 becomes MAX_STEP - 2, which leaves room to lengthen by 2 and no more in either
        // layout.
        const long step = e.step >= TOP / 2 ? Layout::MAX_STEP - (e.step - TOP) : e.step;
        Bytes one(Layout::SIZE, 0);
        one[Layout::CODE] = e.code;
        one[Layout::VELOCITY] = 100;
        Layout::store_step(one.data(), static_cast<std::uint32_t>(step));
        Layout::store_gate(one.data(), static_cast<std::uint32_t>(e.gate));
        // For this command the gate stored just above is only the raw index and is overwritten
        // with the form's own reference to the target.
        if (e.code == SAME_MEASURE) {
            one[Layout::VELOCITY] = 0;
            if constexpr (Layout::SIZE == EVENT_SIZE) {
                // The 4-byte form refers to its target by byte offset, counted from the start of
                // the track header. The low byte goes into the gate with its two lowest bits
                // cleared, the high byte into the velocity, so an offset has to fit in 16 bits.
                const auto offset = static_cast<std::uint32_t>(TRACK_HEADER_SIZE + static_cast<std::size_t>(e.gate) * EVENT_SIZE);
                one[EVENT_GATE] = static_cast<std::uint8_t>(offset & 0xFC);
                one[EVENT_VELOCITY] = static_cast<std::uint8_t>(offset >> 8);
            } else {
                // The G36 form stores an event number instead, with the first event of the track
                // counted as 0x30.
                Layout::store_gate(one.data(), static_cast<std::uint32_t>(0x30 + e.gate));
            }
        }
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    const Bytes end = Layout::SIZE == EVENT_SIZE ? songs::track_end() : songs::g36::track_end();
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

// The amounts quoted in a case's text follow from its seed, so changing the seed, the amount or
// the number of chosen notes means working out the expected events again.
struct RuleCase {
    const char* what;
    std::int16_t amount;
    std::uint16_t seed;
    std::vector<std::int16_t> positions;  // empty: every position
    std::vector<Ev> before;
    std::vector<Ev> after;
};

// Each case names the amounts its seed gives the touched notes in order
// (every rate draw wins); steps 48 and gates 40 unless the case is about them.
std::vector<RuleCase> rule_cases() {
    // All notes made here share key 60. In the loop case, 48 - 3 = 45 leaves drift -3, so the
    // second note gets 48 + 3 = 51 in place of its drawn 1. In the case that takes back two
    // changes, the steps first become 47, 51 and 1; the last note would need 2 - 2 = 0, so it
    // returns to 2 and the one before it closes the drift with 49. In the tie case the gate grows
    // from 50 to 53, since 50 would end before the pitch returns after 51.
    const auto n = [](long step, long gate = 40) { return note(60, step, gate); };
    return {
        {"a chord with legato gates: the chord's notes move with its step (amounts 3, 2, 4; the step-0 notes "
         "cannot be shortened)",
         5, 3, {0},
         {note(60, 0, 50), note(64, 0, 50), note(67, 48, 50), note(72, 48, 40)},
         {note(60, 0, 46), note(64, 0, 46), note(67, 44, 46), note(72, 48, 40)}},
        {"a tie the player merges: the note still sounding when its pitch comes again stays long enough (4, 0, 3)",
         5, 84, {0, 48},
         {note(60, 48, 40), note(64, 0, 50), note(67, 48, 40), note(64, 48, 40)},
         {note(60, 44, 40), note(64, 0, 53), note(67, 51, 40), note(64, 48, 40)}},
        {"a staccato note shortened below its gate keeps a gate of 1 (8)",
         10, 11, {},
         {n(12, 6)},
         {n(4, 1)}},
        {"a loop body: the second note takes the drift back (3, 1, 4)",
         5, 33, {},
         {loop_start(), n(48), n(48), loop_end(2), n(48)},
         {loop_start(), n(45), n(51), loop_end(2), n(44)}},
        {"nested loops: each part settled, the end of the track not (2, 4, 1, 3, 5)",
         5, 2992, {},
         {loop_start(), n(48), loop_start(), n(48), n(48), loop_end(2), n(48), loop_end(2), n(48)},
         {loop_start(), n(48), loop_start(), n(44), n(52), loop_end(2), n(48), loop_end(2), n(43)}},
        {"an endless loop (4, 2, 5)",
         5, 442, {},
         {loop_start(), n(48), n(48), n(48), loop_end(0)},
         {loop_start(), n(44), n(50), n(50), loop_end(0)}},
        {"an FC and its target measure: settled where the measure starts and where it ends (2, 3, 5, 4)",
         5, 2020, {},
         {n(48), measure_end(), n(48), n(48), measure_end(), stored_measure(2), n(48)},
         {n(48), measure_end(), n(45), n(51), measure_end(), stored_measure(2), n(44)}},
        {"a chain of FCs: the FC played ends its measure, the measure mark after it does not settle "
         "(1, 4, 2, 3, 5, 2)",
         5, 19489, {},
         {n(48), measure_end(), n(48), n(48), measure_end(), stored_measure(2), n(48), measure_end(), n(48),
          stored_measure(5), n(48)},
         {n(48), measure_end(), n(44), n(52), measure_end(), stored_measure(2), n(45), measure_end(), n(51),
          stored_measure(5), n(46)}},
        {"an FC that is not followed settles only itself (2, 4, 1, 3)",
         5, 1526, {},
         {n(48), measure_end(), n(48), n(48), measure_end(), stored_measure(40), n(48)},
         {n(46), measure_end(), n(52), n(46), measure_end(), stored_measure(40), n(45)}},
        {"settling takes back two changes: the last note cannot take the drift's opposite (1, 3, 1, 3)",
         5, 49, {},
         {loop_start(), n(48), n(48), n(2, 1), loop_end(2), n(48)},
         {loop_start(), n(47), n(49), n(2, 1), loop_end(2), n(45)}},
        {"a note that cannot take the drift's opposite stays as read, and so does the one before (4, 2, 3)",
         5, 71, {},
         {loop_start(), n(48), n(TOP + 2), loop_end(2), n(48)},
         {loop_start(), n(48), n(TOP + 2), loop_end(2), n(45)}},
        {"a chord's change taken back takes its gates back (3, 2)",
         5, 3, {0},
         {loop_start(), note(60, 0, 50), note(67, 48, 50), note(72, 48, 40), loop_end(2)},
         {loop_start(), note(60, 0, 50), note(67, 48, 50), note(72, 48, 40), loop_end(2)}},
    };
}

Settings case_settings(const RuleCase& c) {
    Settings settings;
    settings.step_amount = c.amount;
    // A count of 0 leaves the list unused, which makes every position eligible.
    settings.position_count = static_cast<std::uint16_t>(c.positions.size());
    for (std::size_t k = 0; k < c.positions.size(); ++k) {
        settings.position_list[k] = c.positions[k];
    }
    return settings;
}

// Runs the pass on its own copy of the events with a newly seeded source, so a call's result
// depends only on its arguments.
template <typename Layout>
Bytes pass_over(const Bytes& events, const Settings& settings, std::uint16_t seed) {
    RandomSource random;
    seed_random(random, seed);
    // The branch is chosen at compile time because each form has its own buffer helper; the two
    // must stay in step with the template argument.
    if constexpr (Layout::SIZE == EVENT_SIZE) {
        auto track = testing::track_buffer(events);
        step_pass(*track, settings, random);
        return testing::event_bytes(*track);
    } else {
        auto track = testing::g36_track_buffer(events);
        step_pass(*track, settings, random);
        return testing::event_bytes(*track);
    }
}

// Holds both the pass and the reference to the expected events, so a mistake shared by the two
// cannot pass as agreement. The form must name the same layout as the template argument, because
// the reference receives bare bytes.
template <typename Layout>
void expect_rule_cases(testing::EventForm form) {
    for (const RuleCase& c : rule_cases()) {
        const Settings settings = case_settings(c);
        const Bytes before = render<Layout>(c.before);
        const Bytes expected = render<Layout>(c.after);
        EXPECT_EQ(pass_over<Layout>(before, settings, c.seed), expected) << c.what;
        // The plain reference that the long random tracks are held to.
        Bytes reference = before;
        // Seeded again so that the reference sees the same draws as the pass, from the first one
        // on.
        RandomSource random;
        seed_random(random, c.seed);
        testing::one_step_step_pass(reference, settings, random, form);
        EXPECT_EQ(reference, expected) << "reference: " << c.what;
    }
}

TEST(StepSettling, RuleCasesInRcpForm) {
    expect_rule_cases<RcpEventLayout>(testing::EventForm::Rcp);
}

TEST(StepSettling, RuleCasesInG36Form) {
    expect_rule_cases<G36EventLayout>(testing::EventForm::G36);
}

// Tracks shaped like songs: chords and legato notes, loops, and FCs to
// measures before and after them, several to one measure, some to a measure
// with no mark after it, some to an event no player follows.
std::vector<Ev> shaped_track(std::mt19937& g) {
    // Gives 0..n-1, so n must not be 0. Taking the remainder of the raw generator output, not a
    // library distribution, yields the same numbers with every standard library.
    const auto below = [&g](unsigned n) { return static_cast<unsigned>(g() % n); };
    std::vector<Ev> events;
    std::vector<long> starts;
    const unsigned measures = 4 + below(30);
    for (unsigned m = 0; m < measures; ++m) {
        // Recorded before any mark is added, so a measure's start may itself be a loop mark or an
        // FC. An FC can therefore lead to another FC, or even to itself.
        starts.push_back(static_cast<long>(events.size()));
        const unsigned kind = below(8);
        if (kind == 0) {
            events.push_back(loop_start());
        } else if (kind == 1) {
            // Counts run from 0 to 3 and nothing pairs the ends with starts, so unmatched loop
            // marks occur as well.
            events.push_back(loop_end(static_cast<long>(below(4))));
        } else if (kind == 2) {
            // Filled in below, once every measure's start is known.
            events.push_back(stored_measure(-1));
        }
        for (unsigned k = 1 + below(6); k > 0; --k) {
            // A quarter of the notes get step 0 and form chords with the note after them. Of the
            // rest, two thirds get 12, 24, 36 or 48, which makes the chosen position 24 likely to
            // be met; the others get 1 to 250.
            const long step = below(4) == 0 ? 0 : static_cast<long>(below(3) == 0 ? 1 + below(250) : 12 * (1 + below(4)));
            const long legato = step + 1 + static_cast<long>(below(40));
            // A third of the gates reach 1 to 40 past the step, capped at 255 to fit the one-byte
            // field. The others lie between 0 and step + 1, so they also cover the edge where a
            // gate just exceeds its step.
            const long gate = below(3) == 0 ? std::min(255L, legato) : static_cast<long>(below(static_cast<unsigned>(step) + 2));
            // With only six keys the same pitch soon comes again, often while its earlier note is
            // still sounding.
            events.push_back(note(static_cast<std::uint8_t>(60 + below(6)), step, gate));
        }
        // Half of the tracks end without a closing measure mark, so their last measure runs into
        // the end of the track.
        if (m + 1 < measures || below(2) == 0) {
            events.push_back(measure_end());
        }
    }
    for (Ev& e : events) {
        if (e.code == SAME_MEASURE && e.gate < 0) {
            // One FC in eight points three events past the list, beyond the end-of-track event
            // that render appends at index events.size(). The others pick any measure start,
            // earlier or later.
            e.gate = below(8) == 0 ? static_cast<long>(events.size()) + 3 : starts[below(static_cast<unsigned>(starts.size()))];
        }
    }
    return events;
}

// The pass on generated tracks holds to the plain reference in both layouts,
// with every position, at a rate and at chosen positions.
template <typename Layout>
void expect_shaped_tracks_match_reference(testing::EventForm form) {
    // Both layouts start from this same value and the shapes do not depend on the layout, so the
    // two tests cover the same tracks. Each round continues the sequence, so reproducing one round
    // means generating those before it.
    std::mt19937 g(20270103);
    for (int round = 0; round < 300; ++round) {
        Settings settings;
        // Amount, rate and positions vary with periods 3, 5 and 7, so every combination comes up
        // within 105 rounds and the 300 rounds cover them all.
        settings.step_amount = static_cast<std::int16_t>(round % 3 == 0 ? 2 : round % 3 == 1 ? 5 : -30);
        settings.rate_divisor = static_cast<std::int16_t>(round % 5 == 4 ? 2 : 1);
        if (round % 7 == 6) {
            settings.position_count = 2;
            settings.position_list[0] = 0;
            settings.position_list[1] = 24;
        }
        const Bytes before = render<Layout>(shaped_track(g));
        // Runs from 1 to 300, giving each round its own draws.
        const auto seed = static_cast<std::uint16_t>(round + 1);
        Bytes reference = before;
        RandomSource random;
        seed_random(random, seed);
        testing::one_step_step_pass(reference, settings, random, form);
        // Stops at the first round that differs, since the round number is enough to find the
        // track again.
        ASSERT_EQ(pass_over<Layout>(before, settings, seed), reference) << "round " << round;
    }
}

TEST(StepSettling, ShapedTracksMatchTheReferenceInRcpForm) {
    expect_shaped_tracks_match_reference<RcpEventLayout>(testing::EventForm::Rcp);
}

TEST(StepSettling, ShapedTracksMatchTheReferenceInG36Form) {
    expect_shaped_tracks_match_reference<G36EventLayout>(testing::EventForm::G36);
}

}  // namespace
}  // namespace swaygen
