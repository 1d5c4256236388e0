// The step pass on small tracks built in code, in both layouts: gates of the
// notes sounding across a changed step move with it, and the drift is
// settled at loop marks and stored measures.
#include <gtest/gtest.h>

#include <cstdint>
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
Ev loop_end(long count) {
    return Ev{LOOP_END, count};
}
Ev measure_end() {
    return Ev{MEASURE_END};
}
Ev stored_measure(long index) {
    return Ev{SAME_MEASURE, 0, index};
}

template <typename Layout>
Bytes render(const std::vector<Ev>& events) {
    Bytes bytes;
    for (const Ev& e : events) {
        const long step = e.step >= TOP / 2 ? Layout::MAX_STEP - (e.step - TOP) : e.step;
        Bytes one(Layout::SIZE, 0);
        one[Layout::CODE] = e.code;
        one[Layout::VELOCITY] = 100;
        Layout::store_step(one.data(), static_cast<std::uint32_t>(step));
        Layout::store_gate(one.data(), static_cast<std::uint32_t>(e.gate));
        if (e.code == SAME_MEASURE) {
            one[Layout::VELOCITY] = 0;
            if constexpr (Layout::SIZE == EVENT_SIZE) {
                const auto offset = static_cast<std::uint32_t>(TRACK_HEADER_SIZE + static_cast<std::size_t>(e.gate) * EVENT_SIZE);
                one[EVENT_GATE] = static_cast<std::uint8_t>(offset & 0xFC);
                one[EVENT_VELOCITY] = static_cast<std::uint8_t>(offset >> 8);
            } else {
                Layout::store_gate(one.data(), static_cast<std::uint32_t>(0x30 + e.gate));
            }
        }
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    const Bytes end = Layout::SIZE == EVENT_SIZE ? songs::track_end() : songs::g36::track_end();
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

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
    settings.position_count = static_cast<std::uint16_t>(c.positions.size());
    for (std::size_t k = 0; k < c.positions.size(); ++k) {
        settings.position_list[k] = c.positions[k];
    }
    return settings;
}

template <typename Layout>
Bytes pass_over(const Bytes& events, const Settings& settings, std::uint16_t seed) {
    RandomSource random;
    seed_random(random, seed);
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

template <typename Layout>
void expect_rule_cases(testing::EventForm form) {
    for (const RuleCase& c : rule_cases()) {
        const Settings settings = case_settings(c);
        const Bytes before = render<Layout>(c.before);
        const Bytes expected = render<Layout>(c.after);
        EXPECT_EQ(pass_over<Layout>(before, settings, c.seed), expected) << c.what;
        // The plain reference that the long random tracks are held to.
        Bytes reference = before;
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

}  // namespace
}  // namespace swaygen
