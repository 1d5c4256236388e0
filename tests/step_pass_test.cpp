/*
 * Checks the step pass at two levels: the arithmetic that changes one note's step, gate and
 * running drift, and whole tracks run through step_pass in both the 4-byte and the G36 event form.
 * The table tests fix the limits where a change is refused or a gate is clamped. The long-track
 * tests give no exact results but recompute the drift from the bytes before and after and hold it
 * to a bound. The short tracks use seed 1, whose draws are known, so their expected bytes can be
 * worked out by hand. Each pass needs a freshly seeded random source, since the results depend on
 * the draw sequence.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fluctuation/step_pass.h"
#include "rcp/event_layout.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

using songs::Bytes;

// The sign of the drift picks the direction: at 0 or above the draw is subtracted from the step,
// below 0 it is added. A changed step has to land in 1..254, otherwise step, gate and drift all
// stay. The gate follows only when it is greater than the smaller of the old and new step: 46
// against 48 shortened to 43 becomes 41, while 40 stays.
TEST(StepPass, ChangeOfOneNote) {
    struct Case {
        // The inputs are plain int so that a row can be written without casts and compared as
        // numbers; the new drift is signed and has no eight-bit limit.
        const char* what;
        int step, gate, drift, draw;
        int new_step, new_gate, new_drift;
    };
    const Case cases[] = {
        {"shortened, gate below both steps", 48, 40, 0, 5, 43, 40, -5},
        {"shortened below the gate", 48, 46, 0, 5, 43, 41, -5},
        {"lengthened while overlapping", 48, 60, -1, 5, 53, 65, 4},
        {"a sounding note keeps a gate of 1", 24, 20, 0, 20, 4, 1, -20},
        {"lengthened, gate stays", 48, 40, -3, 2, 50, 40, -1},
        {"step 1 cannot be shortened", 1, 10, 0, 1, 1, 10, 0},
        {"zero draw", 48, 60, 0, 0, 48, 60, 0},
        {"step 0 stays at drift 0", 0, 30, 0, 3, 0, 30, 0},
        {"step 0 spread at drift < 0", 0, 30, -2, 3, 3, 33, 1},
        {"step 0 spread, gate 0 stays", 0, 0, -2, 3, 3, 0, 1},
        {"step would reach 255", 250, 10, -1, 5, 250, 10, -1},
        {"step reaches 254", 250, 10, -1, 4, 254, 10, 3},
        // The gate is clamped into 1..255 instead of wrapping around.
        {"gate would fall below 0", 10, 5, 0, 8, 2, 1, -8},
        {"gate would pass 255", 200, 253, -1, 5, 205, 255, 4},
    };
    for (const Case& c : cases) {
        // Step and gate are narrowed to the stored byte width here, so a row has to keep both
        // within 0..255.
        const StepChange change = change_step(static_cast<std::uint8_t>(c.step), static_cast<std::uint8_t>(c.gate),
                                              c.drift, c.draw);
        EXPECT_EQ(change.step, c.new_step) << c.what;
        EXPECT_EQ(change.gate, c.new_gate) << c.what;
        EXPECT_EQ(change.drift, c.new_drift) << c.what;
    }
}

TEST(StepPass, ChangeOfOneG36NoteWorksOnSixteenBits) {
    struct Case {
        const char* what;
        long step, gate, drift, draw;
        long new_step, new_gate, new_drift;
    };
    const Case cases[] = {
        {"shortened, gate below both steps", 4800, 4000, 0, 500, 4300, 4000, -500},
        {"shortened below the gate", 4800, 4600, 0, 500, 4300, 4100, -500},
        {"lengthened while overlapping", 4800, 6000, -1, 500, 5300, 6500, 499},
        {"a sounding note keeps a gate of 1", 2400, 2000, 0, 2000, 400, 1, -2000},
        {"lengthened, gate stays", 4800, 4000, -3, 2, 4802, 4000, -1},
        {"step 1 cannot be shortened", 1, 10, 0, 1, 1, 10, 0},
        {"zero draw", 4800, 6000, 0, 0, 4800, 6000, 0},
        {"step 0 stays at drift 0", 0, 300, 0, 3, 0, 300, 0},
        {"step 0 spread at drift < 0", 0, 300, -2, 3, 3, 303, 1},
        {"steps pass the 8-bit end", 250, 10, -1, 5, 255, 10, 4},
        {"a step of 256 shortened", 256, 0, 0, 1, 255, 0, -1},
        {"the gate's high byte counts", 300, 256, 0, 100, 200, 156, -100},
        {"step would reach 65535", 65530, 10, -1, 5, 65530, 10, -1},
        {"step reaches 65534", 65530, 10, -1, 4, 65534, 10, 3},
        {"step 65535 shortened", 65535, 65535, 0, 35, 65500, 65500, -35},
        {"step 65534 cannot grow", 65534, 0, -7, 1, 65534, 0, -7},
        // The gate is clamped into 1..65535 instead of wrapping around.
        {"gate would fall below 0", 1000, 500, 0, 800, 200, 1, -800},
        {"gate would pass 65535", 60000, 65533, -1, 5, 60005, 65535, 4},
        {"large amount shortens", 40000, 100, 0, 32767, 7233, 100, -32767},
        {"large amount lengthens", 30000, 40000, -1, 32767, 62767, 65535, 32766},
        {"large amount would pass 65534", 40000, 100, -1, 32767, 40000, 100, -1},
    };
    for (const Case& c : cases) {
        // The layout parameter supplies the limits; the values travel as 32 bits, so 40000 + 32767
        // = 72767 can be seen as too large rather than wrapping to 7231.
        const NoteTiming timing = change_timing<G36EventLayout>(static_cast<std::uint32_t>(c.step),
                                                                static_cast<std::uint32_t>(c.gate), c.drift, c.draw);
        EXPECT_EQ(timing.step, c.new_step) << c.what;
        EXPECT_EQ(timing.gate, c.new_gate) << c.what;
        EXPECT_EQ(timing.drift, c.new_drift) << c.what;
    }
}

// The range needs a type wider than the 16-bit setting, because the magnitude of -32768 is 32768,
// one more than that setting can hold.
TEST(StepPass, NegativeAmountWorksAsItsMagnitude) {
    EXPECT_EQ(step_draw_range(5), 5);
    EXPECT_EQ(step_draw_range(-1), 1);
    EXPECT_EQ(step_draw_range(-32768), 32768);
    EXPECT_EQ(step_draw_range(32767), 32767);
}

// Sum of all step changes up to each note, checked against the bound.
void expect_drift_within(const Bytes& before, const Bytes& after, long amount) {
    // A fatal failure here leaves only this helper, not the calling test. Equal sizes are required
    // because the loop below indexes both buffers with the same offset.
    ASSERT_EQ(before.size(), after.size());
    long drift = 0;
    bool changed = false;
    for (std::size_t i = 0; i + 4 <= before.size(); i += 4) {
        // The second byte of each 4-byte event is its step. Unchanged events add 0, so the sum
        // equals the drift the pass has built up so far.
        drift += static_cast<long>(after[i + 1]) - static_cast<long>(before[i + 1]);
        changed = changed || after[i + 1] != before[i + 1];
        // The bounds are uneven because shortening starts at drift 0 or above and lengthening at
        // -1 or below. With amount 10 the extremes are 0 - 10 = -10 and -1 + 10 = 9.
        ASSERT_GE(drift, -amount) << "at event " << i / 4;
        ASSERT_LE(drift, amount - 1) << "at event " << i / 4;
    }
    // Without this a pass that changed nothing would meet both bounds and go unnoticed.
    EXPECT_TRUE(changed);
}

TEST(StepPass, DriftStaysWithinTheAmountOverALongTrack) {
    // The generator runs on across the amounts, so each amount gets a different track, while the
    // pass itself starts from the same seed every time.
    std::mt19937 generator(12345);
    std::uniform_int_distribution<int> step(0, 255);
    for (const std::int16_t amount : {std::int16_t{1}, std::int16_t{10}, std::int16_t{-10}, std::int16_t{100}}) {
        Bytes events;
        for (int i = 0; i < 8000; ++i) {
            // One event in fifty gets a step of 0 on purpose, since such a step can be lengthened
            // but not shortened.
            const auto s = static_cast<std::uint8_t>(i % 50 == 49 ? 0 : step(generator));
            events.insert(events.end(), {60, s, static_cast<std::uint8_t>(step(generator)), 100});
        }
        auto track = testing::track_buffer(events);
        Settings settings;
        settings.step_amount = amount;
        RandomSource random;
        seed_random(random, 99);
        step_pass(*track, settings, random);
        const Bytes after = testing::event_bytes(*track);
        expect_drift_within(events, after, step_draw_range(amount));
        for (std::size_t i = 0; i < after.size(); i += 4) {
            // Steps of 0 and 255 may remain in the result, but only where the pass left the event
            // as it was; a changed step has to be in 1..254.
            if (after[i + 1] != events[i + 1]) {
                EXPECT_GE(after[i + 1], 1);
                EXPECT_LE(after[i + 1], 254);
            }
        }
    }
}

TEST(StepPass, DriftStaysWithinTheAmountOverALongG36Track) {
    std::mt19937 generator(54321);
    std::uniform_int_distribution<int> value(0, 65535);
    for (const std::int16_t amount : {std::int16_t{1}, std::int16_t{10}, std::int16_t{-300}, std::int16_t{30000}}) {
        Bytes events;
        std::vector<long> steps;
        for (int i = 0; i < 20000; ++i) {
            // Drawn for every event, even one whose step is then forced to 0. The test for 0 comes
            // first below: event 49 is also a multiple of 7, yet gets 0 and not a step of 65533 to
            // 65535.
            const int pick = value(generator);
            // Mostly short steps, some at the 16-bit end and some of 0.
            const auto s = static_cast<std::uint16_t>(i % 50 == 49 ? 0 : i % 7 == 0 ? 65535 - pick % 3 : pick % 2000);
            const Bytes note = songs::g36::note(60, s, static_cast<std::uint16_t>(value(generator)), 100);
            events.insert(events.end(), note.begin(), note.end());
            // The steps as read are kept apart so that the check can compare numbers instead of
            // decoding the old bytes again.
            steps.push_back(s);
        }
        auto track = testing::g36_track_buffer(events);
        Settings settings;
        settings.step_amount = amount;
        RandomSource random;
        seed_random(random, 99);
        step_pass(*track, settings, random);
        const Bytes after = testing::event_bytes(*track);
        const long range = step_draw_range(amount);
        long drift = 0;
        std::size_t changed = 0;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            // Both bytes of the step are read together; comparing only one would miss a change
            // that carries into the other, such as 256 to 255.
            const long now = load_u16_le(&after[k * G36_EVENT_SIZE + G36_EVENT_STEP]);
            if (now != steps[k]) {
                ++changed;
                ASSERT_GE(now, 1) << "event " << k;
                ASSERT_LE(now, 65534) << "event " << k;
            }
            drift += now - steps[k];
            ASSERT_GE(drift, -range) << "event " << k;
            ASSERT_LE(drift, range - 1) << "event " << k;
        }
        // More than a quarter of the 20000 notes must change, so refusals near the 16-bit limit
        // cannot hide a pass that does almost nothing.
        EXPECT_GT(changed, steps.size() / 4) << amount;
    }
}

TEST(StepPass, G36PositionsAddSixteenBitStepsAndWrapAround) {
    using namespace songs::g36;
    // Notes at 0 and 480; a step of 65535 puts the third at 479, and a step
    // of 1 brings the fourth back to 480 (unsigned 16-bit addition). /T480
    // chooses the second and the fourth. From seed 1 the draws are rate 16838,
    // amount 5758 (mod 11 = 5): the second note is shortened by 5; rate 10113,
    // amount 17515 (mod 11 = 3): at drift -5 the fourth is lengthened by 3, its
    // gate above the step moving along.
    auto track = testing::g36_track_buffer(songs::join({note(60, 480, 400, 100), note(61, 65535, 400, 100),
                                                        note(62, 1, 400, 100), note(63, 480, 600, 100),
                                                        track_end()}));
    Settings settings;
    settings.step_amount = 10;
    settings.position_list[0] = 480;
    settings.position_count = 1;
    RandomSource random;
    seed_random(random, 1);
    step_pass(*track, settings, random);
    // Positions come from the steps as read. Had the shortened 65530 been added, the third note
    // would stand at 474 and the fourth at 475, and the fourth would not be chosen. The gate of
    // 400 stays because it is below both steps, while 600 exceeds 480 and becomes 603.
    EXPECT_EQ(testing::event_bytes(*track),
              songs::join({note(60, 480, 400, 100), note(61, 65530, 400, 100), note(62, 1, 400, 100),
                           note(63, 483, 603, 100), track_end()}));
}

TEST(StepPass, FirstChangeShortensAndLaterNotesKeepTheirPositions) {
    using namespace songs;
    // Notes at 0, 48 and 96. From seed 1 the draws are rate 16838, amount
    // 5758 (5758 mod 11 = 5), rate 10113, amount 17515 (mod 11 = 3): the first
    // note is shortened by 5, and the note standing at 48 as read is still
    // chosen by /T0,48 and, at drift -5, lengthened by 3.
    auto track = testing::track_buffer(join({note(60, 48, 40, 100), note(61, 48, 40, 100), note(62, 48, 40, 100),
                                             track_end()}));
    Settings settings;
    settings.step_amount = 10;
    settings.position_list[0] = 0;
    settings.position_list[1] = 48;
    settings.position_count = 2;
    RandomSource random;
    seed_random(random, 1);
    step_pass(*track, settings, random);
    // With changed steps the second note would stand at 43 and miss the list. The third stands at
    // 96 and is not chosen, so the drift of -5 + 3 = -2 remains at the end of the track.
    EXPECT_EQ(testing::event_bytes(*track),
              join({note(60, 43, 40, 100), note(61, 51, 40, 100), note(62, 48, 40, 100), track_end()}));
}

// Several of these commands carry a nonzero step, so a pass that treated them like notes would
// alter the bytes.
TEST(StepPass, CommandsAreNeverChanged) {
    using namespace songs;
    const Bytes events = join({program_change(48, 3), control_change(24, 7, 100), measure_end(), same_measure(),
                               event(0xF6, 40, 41, 42), track_end()});
    auto track = testing::track_buffer(events);
    Settings settings;
    settings.step_amount = 20;
    RandomSource random;
    seed_random(random, 1);
    step_pass(*track, settings, random);
    EXPECT_EQ(testing::event_bytes(*track), events);
    // The state still equals the seed, so commands do not shift the draws that later notes
    // receive.
    EXPECT_EQ(random.state, 1u) << "no draw for commands";
}

}  // namespace
}  // namespace swaygen
