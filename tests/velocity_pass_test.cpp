/*
 * Checks how a note's velocity is changed, first for single values and then for whole event
 * buffers in both track formats. Random modes are tested by collecting the results of many draws
 * or by seeding a known first draw, while the buffer tests use the fixed mode, whose result does
 * not depend on a draw. Expected results stay within 0 to 127.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "fluctuation/velocity_pass.h"
#include "run/command_line.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

Settings velocity_settings(std::int16_t amount, bool symmetric, bool fixed) {
    Settings settings;
    settings.velocity_amount = amount;
    settings.symmetric_velocity = symmetric;
    settings.fixed_velocity = fixed;
    return settings;
}

// Every value the note can become over many draws.
std::set<int> outcomes(std::uint8_t velocity, const Settings& settings) {
    std::set<int> seen;
    RandomSource random;
    seed_random(random, 7);
    // One random sequence runs through all the draws. The exact comparisons need every possible
    // value to turn up, and 5000 draws are plenty for the widest such range, 21 values (54 to 74).
    for (int i = 0; i < 5000; ++i) {
        seen.insert(fluctuate_velocity(velocity, settings, random));
    }
    return seen;
}

std::set<int> range(int low, int high) {
    std::set<int> values;
    for (int v = low; v <= high; ++v) {
        values.insert(v);
    }
    return values;
}

// Without the symmetric flag the sign of the amount gives the direction; with it, 10 and -10 cover
// the same range. Results are clamped, not wrapped: 120 with amount 10 stops at 127, and 5 with
// -10 stops at 0.
TEST(VelocityPass, EachModeCoversItsRangeAndClamps) {
    struct Case {
        const char* mode;
        std::int16_t amount;
        bool symmetric;
        bool fixed;
        std::uint8_t velocity;
        std::set<int> expected;
    };
    const Case cases[] = {
        {"0..n", 10, false, false, 64, range(64, 74)},
        {"0..n", 10, false, false, 120, range(120, 127)},
        {"0..n", -10, false, false, 64, range(54, 64)},
        {"0..n", -10, false, false, 5, range(0, 5)},
        {"-n..+n", 10, true, false, 64, range(54, 74)},
        {"-n..+n", -10, true, false, 64, range(54, 74)},
        {"-n..+n", 3, true, false, 126, range(123, 127)},
        {"fixed", -10, false, true, 64, {54}},
        {"fixed", -10, false, true, 5, {0}},
        {"fixed", 10, true, true, 64, {74}},  // the symmetric flag is ignored
        {"0..n", 1, false, false, 200, {127}},  // a stored velocity above 127
        // Amounts far outside the velocity range never wrap around.
        {"fixed", 32767, false, true, 64, {127}},
        {"fixed", -32768, false, true, 64, {0}},
    };
    for (const Case& c : cases) {
        // The braces turn the velocity into an int, since a uint8_t would be printed as a
        // character.
        EXPECT_EQ(outcomes(c.velocity, velocity_settings(c.amount, c.symmetric, c.fixed)), c.expected)
            << c.mode << " n=" << c.amount << " v=" << int{c.velocity};
    }
}

TEST(VelocityPass, ExactValuesFromTheFirstDraw) {
    // After seed_random(1) the first draw is 16838: 16838 mod 11 = 8 and
    // 16838 mod 21 = 17.
    struct Case {
        std::int16_t amount;
        bool symmetric;
        int expected;
    };
    // One direction adds or subtracts the remainder: 64 + 8 = 72 and 64 - 8 = 56. The symmetric
    // mode shifts it down by the amount's size: 64 + 17 - 10 = 71, for either sign.
    const Case cases[] = {{10, false, 72}, {-10, false, 56}, {10, true, 71}, {-10, true, 71}};
    for (const Case& c : cases) {
        RandomSource random;
        seed_random(random, 1);
        EXPECT_EQ(fluctuate_velocity(64, velocity_settings(c.amount, c.symmetric, false), random), c.expected);
    }
}

// Seeding with 1 leaves the state at 1, so an unchanged state proves that no draw was made. The
// symmetric call then shows that a draw does move it.
TEST(VelocityPass, FixedModeMakesNoAmountDraw) {
    RandomSource random;
    seed_random(random, 1);
    fluctuate_velocity(64, velocity_settings(5, false, true), random);
    EXPECT_EQ(random.state, 1u);
    fluctuate_velocity(64, velocity_settings(5, true, false), random);
    EXPECT_NE(random.state, 1u);
}

TEST(VelocityPass, HugeAmountsStayAboveOrBelowTheStartInTheirDirection) {
    // 0..n with n = 32767 only ever raises; with n = -32768 only lowers.
    for (const std::uint8_t v : {std::uint8_t{0}, std::uint8_t{64}, std::uint8_t{127}}) {
        const std::set<int> up = outcomes(v, velocity_settings(32767, false, false));
        // The set is sorted, so its first element is the lowest outcome and its last the highest.
        // Checking that one end covers all 5000 draws.
        EXPECT_GE(*up.begin(), v);
        const std::set<int> down = outcomes(v, velocity_settings(-32768, false, false));
        EXPECT_LE(*down.rbegin(), v);
    }
    // With a spread of 20000 either way nearly every draw lands outside the velocity range, so
    // both clamped ends must appear.
    const std::set<int> both = outcomes(64, velocity_settings(20000, true, false));
    EXPECT_EQ(*both.begin(), 0);
    EXPECT_EQ(*both.rbegin(), 127);
}

// The pass starts at measure 2, so the notes before the first measure end keep their velocities,
// even the 200. After it, 200 - 10 = 190 is clamped to 127 and 64 becomes 54. The program change
// and the note behind the track end stay as they are.
TEST(VelocityPass, ChangesOnlyVelocitiesOfTouchedNotes) {
    using namespace songs;
    const Bytes events = join({note(60, 48, 40, 200), program_change(0, 9), note(61, 48, 40, 64), measure_end(),
                               note(62, 48, 40, 200), note(63, 48, 40, 64), track_end(), note(64, 1, 2, 3)});
    auto track = testing::track_buffer(events);
    Settings settings = velocity_settings(-10, false, true);
    settings.first_measure = 2;
    RandomSource random;
    velocity_pass(*track, settings, random);
    const Bytes expected = join({note(60, 48, 40, 200), program_change(0, 9), note(61, 48, 40, 64), measure_end(),
                                 note(62, 48, 40, 127), note(63, 48, 40, 54), track_end(), note(64, 1, 2, 3)});
    EXPECT_EQ(testing::event_bytes(*track), expected);
}

// Steps and gates take two bytes each here, so a write at a wrong offset would damage them.
// Comparing the whole buffer catches that as well as a wrong velocity.
TEST(VelocityPass, ChangesOnlyByteOneOfTouchedG36Notes) {
    using namespace songs::g36;
    // Steps and gates whose bytes look like velocities, a command with a step,
    // and a note after the end.
    const songs::Bytes events = songs::join({note(60, 0x4000, 0x7F40, 200), event(0xEC, 480, 9, 0), note(61, 480, 400, 64),
                                      measure_end(), note(62, 0x0140, 0x0040, 200), note(63, 65535, 65535, 64),
                                      track_end(), note(64, 1, 2, 3)});
    auto track = testing::g36_track_buffer(events);
    Settings settings = velocity_settings(-10, false, true);
    settings.first_measure = 2;
    RandomSource random;
    velocity_pass(*track, settings, random);
    const songs::Bytes expected = songs::join({note(60, 0x4000, 0x7F40, 200), event(0xEC, 480, 9, 0), note(61, 480, 400, 64),
                                        measure_end(), note(62, 0x0140, 0x0040, 127), note(63, 65535, 65535, 54),
                                        track_end(), note(64, 1, 2, 3)});
    EXPECT_EQ(testing::event_bytes(*track), expected);
}

}  // namespace
}  // namespace swaygen
