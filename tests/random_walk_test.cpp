#include <gtest/gtest.h>

#include <vector>

#include "fluctuation/event_walk.h"
#include "run/command_line.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

using songs::Bytes;

TEST(RandomSource, KnownSequence) {
    RandomSource random;
    EXPECT_EQ(random.state, 1u) << "unseeded state";
    seed_random(random, 1);
    const std::vector<int> expected = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419};
    std::vector<int> drawn;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        drawn.push_back(next_random(random));
    }
    EXPECT_EQ(drawn, expected);

    // The state is set to the seed alone, whatever it held before.
    seed_random(random, 1);
    EXPECT_EQ(next_random(random), 16838);
    seed_random(random, 0xFFFF);
    EXPECT_EQ(random.state, 0xFFFFu);
}

TEST(RandomSource, ReciprocalRemainderIsExactForEveryDraw) {
    std::vector<std::uint32_t> divisors;
    for (std::uint32_t d = 1; d <= 512; ++d) {
        divisors.push_back(d);
    }
    for (const std::uint32_t d : {1000u, 4095u, 4096u, 32767u, 32768u, 32769u, 65535u, 65536u, 65537u,
                                  99991u, MAX_DRAW_DIVISOR}) {
        divisors.push_back(d);
    }
    for (const std::uint32_t d : divisors) {
        const DrawDivisor divisor = make_draw_divisor(d);
        for (std::uint32_t r = 0; r <= RANDOM_MAX; ++r) {
            if (draw_remainder(r, divisor) != r % d) {
                FAIL() << r << " mod " << d << " gave " << draw_remainder(r, divisor);
            }
        }
    }
}

// The state after n draws from a seed, to count the draws a walk made.
std::uint32_t state_after(std::uint16_t seed, int draws) {
    RandomSource random;
    seed_random(random, seed);
    for (int i = 0; i < draws; ++i) {
        next_random(random);
    }
    return random.state;
}

// Events with their measure and position as the walk sees them:
//  0 note s48 (1,0)   1 note s48 (1,48)   2 comment 0xF6 (1,96), adds no time
//  3 note s24 (1,96)  4 MEASURE_END       5 note s96 (2,0)
//  6 program change s48 (2,96)            7 note s0 (2,144)   8 note s0 (2,144)
//  9 MEASURE_END      10 SAME_MEASURE     11 note s48 (4,0)   12 note s48 (4,48)
// 13 TRACK_END        14 note after the end, never looked at
Bytes walk_fixture() {
    using namespace songs;
    // Each note's number is 60 + its event index.
    return join({note(60, 48, 40, 100), note(61, 48, 40, 100), event(0xF6, 30, 0, 0), note(63, 24, 20, 100),
                 measure_end(), note(65, 96, 90, 100), program_change(48, 5), note(67, 0, 40, 100),
                 note(68, 0, 40, 100), measure_end(), same_measure(), note(71, 48, 40, 100), note(72, 48, 40, 100),
                 track_end(), note(74, 48, 40, 100)});
}

Settings settings_from(const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"1", "in", "out"});
    Settings settings;
    EXPECT_TRUE(read_command_line(args, settings));
    return settings;
}

struct WalkResult {
    std::vector<std::size_t> touched;  // event indices
    std::uint32_t state = 0;
};

WalkResult walk(const std::vector<std::string>& options, std::uint16_t seed = 1) {
    const Settings settings = settings_from(options);
    auto track = testing::track_buffer(walk_fixture());
    RandomSource random;
    seed_random(random, seed);
    WalkResult result;
    walk_track(*track, settings, random, [&](Event& event, RandomSource&) {
        result.touched.push_back(static_cast<std::size_t>(event.code - 60));
    });
    result.state = random.state;
    return result;
}

TEST(EventWalk, ChoosesNotesByMeasureAndPosition) {
    using Touched = std::vector<std::size_t>;
    struct Case {
        std::vector<std::string> options;
        Touched expected;  // note numbers 60+i stand for event i
    };
    const Case cases[] = {
        {{}, {0, 1, 3, 5, 7, 8, 11, 12}},
        {{"/M1"}, {0, 1, 3, 5, 7, 8, 11, 12}},
        {{"/M0,32000"}, {0, 1, 3, 5, 7, 8, 11, 12}},
        {{"/M2,2"}, {5, 7, 8}},
        {{"/M4"}, {11, 12}},
        {{"/M3,3"}, {}},
        {{"/M5,2"}, {}},
        {{"/M-3,1"}, {0, 1, 3}},
        {{"/T0,96"}, {0, 3, 5, 11}},
        {{"/t0,96"}, {1, 7, 8, 12}},
        {{"/T48"}, {1, 12}},
        {{"/T0"}, {0, 5, 11}},
        {{"/t0"}, {1, 3, 7, 8, 12}},
        {{"/T144"}, {7, 8}},
        {{"/T48,48,144"}, {1, 7, 8, 12}},
        {{"/T1"}, {}},
        {{"/t1"}, {0, 1, 3, 5, 7, 8, 11, 12}},
        {{"/T-1,0"}, {0, 5, 11}},  // an entry above every position ends no scan early
        {{"/T0,96", "/M2"}, {5, 11}},
    };
    for (const Case& c : cases) {
        const WalkResult result = walk(c.options);
        EXPECT_EQ(result.touched, c.expected) << ::testing::PrintToString(c.options);
        // One rate draw for every note that passed the filter, none otherwise.
        EXPECT_EQ(result.state, state_after(1, static_cast<int>(c.expected.size())))
            << ::testing::PrintToString(c.options);
    }
}

TEST(EventWalk, RateDrawDecidesAmongFilteredNotes) {
    // From seed 1 the draws are 16838, 5758, 10113, 17515, 31051, 5627,
    // 23010, 7419: with /P2 the even ones win.
    const WalkResult halves = walk({"/P2"});
    EXPECT_EQ(halves.touched, (std::vector<std::size_t>{0, 1, 11}));
    EXPECT_EQ(halves.state, state_after(1, 8));
    // With /P3 the draws divisible by 3 win: 10113, 23010 and 7419.
    const WalkResult thirds = walk({"/P3"});
    EXPECT_EQ(thirds.touched, (std::vector<std::size_t>{3, 11, 12}));
    // Filtered-out notes make no draw: /T0,96 gives 4 candidates.
    const WalkResult filtered = walk({"/T0,96", "/P2"});
    EXPECT_EQ(filtered.touched, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(filtered.state, state_after(1, 4));
}

TEST(EventWalk, StopsAtTheEndOfTheEventBytesWithoutTrackEnd) {
    using namespace songs;
    // Two notes, no TRACK_END, and a partial last event of 3 bytes.
    Bytes events = join({note(60, 48, 40, 100), note(61, 48, 40, 100)});
    events.insert(events.end(), {0x10, 0x20, 0x30});
    auto track = testing::track_buffer(events);
    const Settings settings = settings_from({});
    RandomSource random;
    int touched = 0;
    walk_track(*track, settings, random, [&](Event& event, RandomSource&) {
        ++touched;
        event.velocity = 1;
    });
    EXPECT_EQ(touched, 2);
    Bytes expected = join({note(60, 48, 40, 1), note(61, 48, 40, 1)});
    expected.insert(expected.end(), {0x10, 0x20, 0x30});
    EXPECT_EQ(testing::event_bytes(*track), expected);

    auto empty = testing::track_buffer({});
    walk_track(*empty, settings, random, [&](Event&, RandomSource&) { ++touched; });
    EXPECT_EQ(touched, 2);
}

TEST(EventWalk, PositionsCountTheStepsAsRead) {
    using namespace songs;
    // Notes at 0, 48, 96 of one measure; the change doubles every step it
    // touches, yet the later notes are still found at their positions as read.
    auto track = testing::track_buffer(join({note(60, 48, 40, 100), note(61, 48, 40, 100), note(62, 48, 40, 100),
                                             track_end()}));
    const Settings settings = settings_from({"/T0,96"});
    RandomSource random;
    std::vector<int> touched;
    walk_track(*track, settings, random, [&](Event& event, RandomSource&) {
        touched.push_back(event.code);
        event.step = static_cast<std::uint8_t>(event.step * 2);
    });
    EXPECT_EQ(touched, (std::vector<int>{60, 62}));
}

}  // namespace
}  // namespace swaygen
