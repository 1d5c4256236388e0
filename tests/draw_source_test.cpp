// The block-drawing source and the passes that take their draws from it,
// checked against the one-step generator and the plainly written passes:
// long sequences from several seeds, across block boundaries, passes, tracks
// and whole runs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fluctuation/draw_source.h"
#include "fluctuation/event_walk.h"
#include "fluctuation/step_pass.h"
#include "fluctuation/velocity_pass.h"
#include "one_step_passes.h"
#include "platform/processor.h"
#include "rcp/event_layout.h"
#include "run/command_line.h"
#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

using songs::Bytes;

// Both generators start from the same state and are stepped side by side, so each draw and the
// state after it can be compared one by one. The first mismatch ends the test and names its seed
// and draw.
TEST(DrawSource, GivesTheOneStepSequenceAcrossBlocks) {
    for (const unsigned seed_value : {0u, 1u, 2u, 1234u, 0x8000u, 0xFFFFu}) {
        const auto seed = static_cast<std::uint16_t>(seed_value);
        RandomSource reference;
        seed_random(reference, seed);
        DrawSource draws = draws_from(reference);
        // A block made anew at any point continues the same sequence.
        std::mt19937 refills(seed);
        // The refill points come from a generator seeded with the same value, so a failure repeats
        // exactly. About one draw in 97 is preceded by a refill, some fifty in each run of 5000,
        // and these fall at arbitrary places within a block.
        for (int i = 0; i < 5000; ++i) {
            if (refills() % 97 == 0) {
                refill_draws(draws);
            }
            const std::uint32_t drawn = take_draw(draws);
            ASSERT_EQ(drawn, next_random(reference)) << "seed " << seed << " draw " << i;
            // Draws are made a block ahead, but the reported state has to be the one after the
            // last draw taken, not the one at the end of the block.
            ASSERT_EQ(draw_state(draws), reference.state) << "seed " << seed << " draw " << i;
        }
    }
}

#if SWAYGEN_DRAWS_IN_SSE4_1
// The lanes come from what the C library found at start-up; they are the
// ones the processor has, as the compiler's own check asks it.
TEST(DrawSource, LanesAreTheOnesTheProcessorHas) {
    __builtin_cpu_init();
    // The builtin returns some nonzero int for a supported feature, not necessarily 1, so it is
    // compared with zero before being matched against a bool.
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const bool sse4_1 = __builtin_cpu_supports("sse4.1") != 0;
    const platform::ProcessorFeatures features = platform::processor_features();
    EXPECT_EQ(features.avx2, avx2);
    EXPECT_EQ(features.sse4_1, sse4_1);
    // The widest lanes win: a processor with both features must be given Avx2, and Sse4_1 is
    // expected only where AVX2 is absent.
    EXPECT_EQ(processor_lane_multiply(), avx2     ? LaneMultiply::Avx2
                                         : sse4_1 ? LaneMultiply::Sse4_1
                                                  : LaneMultiply::None);
}
#endif

// Exhaustive over the draws: each of the 1132 divisors in the list is tried with every r from 0 to
// RANDOM_MAX, against the plain % operator.
TEST(DrawSource, BlockRemaindersAreExactForEveryDraw) {
    std::vector<std::uint32_t> divisors;
    for (std::uint32_t d = 1; d <= 1100; ++d) {
        divisors.push_back(d);
    }
    for (std::uint32_t power = 2048; power <= 32768; power *= 2) {
        // Values on and around each power of two, and one a third above it. For 2048 these are
        // 1025, 2047, 2048, 2049 and 2730.
        divisors.insert(divisors.end(), {power / 2 + 1, power - 1, power, power + 1, power + power / 3});
    }
    // The top of the range. A 16-bit draw is below 65537, so there the remainder must be the draw
    // itself. Values already added by the loop above are merely tested twice.
    divisors.insert(divisors.end(), {12345u, 32767u, 32768u, 32769u, 65535u, 65537u, MAX_DRAW_DIVISOR});
    for (const std::uint32_t d : divisors) {
        const BlockDivisor divisor = make_block_divisor(d);
        for (std::uint32_t r = 0; r <= RANDOM_MAX; ++r) {
            // A plain comparison keeps tens of millions of passing cases out of the assertion
            // macros; FAIL leaves the test at the first wrong remainder.
            if (block_remainder(static_cast<std::uint16_t>(r), divisor) != r % d) {
                FAIL() << r << " mod " << d << " gave " << block_remainder(static_cast<std::uint16_t>(r), divisor);
            }
        }
    }
}

// Random tracks of every kind of event, and settings over the whole range of
// each option, for the comparison with the one-step passes.
struct Mix {
    // The only source of randomness here, so a fixed seed gives the same tracks and settings each
    // time. Adding, removing or reordering a call changes everything generated after it.
    std::mt19937 g;

    // Gives 0 to n - 1; n must not be zero, as it is the divisor.
    unsigned below(unsigned n) { return static_cast<unsigned>(g() % n); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(g()); }
    template <typename T, std::size_t N>
    T pick(const T (&values)[N]) {
        return values[below(N)];
    }

    // Weighted towards the edges: one in eight is 0, one in eight is 250 to 255, a quarter are any
    // byte, and half are ordinary values below 60.
    std::uint8_t step() {
        const unsigned kind = below(8);
        return kind == 0 ? std::uint8_t{0} : kind == 1 ? static_cast<std::uint8_t>(250 + below(6)) : kind < 4 ? byte()
                                                                                            : static_cast<std::uint8_t>(below(60));
    }

    // Of twenty events, on average one ends a measure, one is SAME_MEASURE, two are other commands
    // and sixteen have codes below 0x80.
    Bytes track(unsigned events) {
        Bytes bytes;
        for (unsigned e = 0; e < events; ++e) {
            const unsigned kind = below(20);
            std::uint8_t code = static_cast<std::uint8_t>(below(0x80));
            if (kind == 0) {
                code = MEASURE_END;
            } else if (kind == 1) {
                code = SAME_MEASURE;
            } else if (kind < 4) {
                code = static_cast<std::uint8_t>(0x80 + below(0x7E));  // a command other than TRACK_END
                // The two codes with their own branches above are swapped for 0xEC, so they turn
                // up only at the rate those branches give them.
                code = code == SAME_MEASURE || code == MEASURE_END ? std::uint8_t{0xEC} : code;
            }
            // A braced list is evaluated left to right, so the three random bytes are drawn in the
            // same order whatever the compiler.
            bytes.insert(bytes.end(), {code, step(), byte(), byte()});
        }
        if (below(4) != 0) {
            // What follows the end mark has the form of a note. A pass that ran on past TRACK_END
            // could change it or take draws for it, and the comparison would show that. One track
            // in four has no end mark added.
            bytes.insert(bytes.end(), {TRACK_END, byte(), byte(), byte(), 60, 48, 40, 100});
        }
        for (unsigned b = below(4); b > 0; --b) {
            bytes.push_back(byte());  // a partial last event
        }
        return bytes;
    }

    // Mixes everyday amounts with the limits of a 16-bit value. RATES holds no zero, because the
    // divisor is used as a modulus. The first and last measure are drawn separately, so a range
    // such as 5 to 1 can occur and must be handled alike by both forms.
    Settings settings() {
        static constexpr std::int16_t VELOCITIES[] = {0, 1, 10, -10, 64, -128, 300, 16384, 20000, 32767, -32768};
        static constexpr std::int16_t STEPS[] = {0, 1, 5, -5, 30, 254, 255, 1000, 32767, -32768};
        static constexpr std::int16_t RATES[] = {1, 1, 1, 2, 3, 7, 100, 32767};
        static constexpr std::int16_t FIRSTS[] = {0, 1, 2, 5};
        static constexpr std::int16_t LASTS[] = {OPEN_END_MEASURE, 1, 3, 10};
        Settings s;
        s.velocity_amount = below(3) == 0 ? static_cast<std::int16_t>(static_cast<int>(below(61)) - 30) : pick(VELOCITIES);
        s.symmetric_velocity = below(2) == 0;
        s.fixed_velocity = below(4) == 0;
        s.step_amount = below(3) == 0 ? static_cast<std::int16_t>(below(20)) : pick(STEPS);
        s.rate_divisor = pick(RATES);
        s.first_measure = below(2) == 0 ? std::int16_t{0} : pick(FIRSTS);
        s.last_measure = below(2) == 0 ? OPEN_END_MEASURE : pick(LASTS);
        if (below(2) == 0) {
            std::uint16_t position = static_cast<std::uint16_t>(below(3) * 12);
            s.position_count = static_cast<std::uint16_t>(1 + below(6));
            for (std::uint16_t i = 0; i < s.position_count; ++i) {
                s.position_list[i] = static_cast<std::int16_t>(position);
                // Positions rise in multiples of 12, and a gap of zero repeats one: a start of 12
                // with gaps of 36 and 0 gives 12, 48, 48. The largest listed is 24 + 5 * 84 = 444.
                position = static_cast<std::uint16_t>(position + 12 * below(8));
            }
            s.exclude_positions = below(2) == 0;
        }
        return s;
    }
};

// A short label for failure messages. It gives the number of positions but not their values;
// rerunning with the test's fixed seed brings them back.
std::string describe(const Settings& s) {
    return "V" + std::to_string(s.velocity_amount) + (s.symmetric_velocity ? " sym" : "") + (s.fixed_velocity ? " fixed" : "") +
           " S" + std::to_string(s.step_amount) + " P" + std::to_string(s.rate_divisor) + " M" +
           std::to_string(s.first_measure) + "," + std::to_string(s.last_measure) + " T" + std::to_string(s.position_count) +
           (s.exclude_positions ? " excluded" : "");
}

// One pair of generators serves all tracks of a round, so the block position left by one track is
// where the next begins.
TEST(FastPasses, MatchTheOneStepPassesOverTracksAndPasses) {
    Mix mix{std::mt19937(20261220)};
    for (int round = 0; round < 120; ++round) {
        const Settings settings = mix.settings();
        RandomSource reference;
        seed_random(reference, static_cast<std::uint16_t>(mix.g()));
        DrawSource draws = draws_from(reference);
        // Short tracks share a block; long ones span many, and the longest
        // are larger than a TrackBuffer holds.
        const unsigned tracks = 1 + mix.below(6);
        for (unsigned t = 0; t < tracks; ++t) {
            // A quarter of the tracks have 2000 to 3999 events, an eighth have 15000, and the rest
            // have 0 to 59, so a track may be entirely empty.
            const unsigned length = mix.below(4) == 0 ? 2000 + mix.below(2000) : mix.below(6) == 0 ? 15000 : mix.below(60);
            Bytes expected = mix.track(length);
            Bytes events = expected;
            if (settings.velocity_amount != 0) {
                testing::one_step_velocity_pass(expected, settings, reference);
                // Works on the raw bytes rather than a TrackBuffer, which is what lets the longest
                // tracks be tested. Velocity goes before step in both forms, because the two
                // passes share one sequence of draws.
                velocity_pass_events<RcpEventLayout>(events.data(), events.size(), settings, draws);
            }
            if (settings.step_amount != 0) {
                testing::one_step_step_pass(expected, settings, reference);
                step_pass_events<RcpEventLayout>(events.data(), events.size(), settings, draws);
            }
            ASSERT_EQ(events, expected) << "round " << round << " track " << t << ": " << describe(settings);
            // Equal bytes are not enough: a pass that took one draw too many could still write the
            // right events, and only the state would show it.
            ASSERT_EQ(draw_state(draws), reference.state) << "round " << round << " track " << t << ": " << describe(settings);
        }
    }
}

TEST(FastPasses, RandomSourceFormsLeaveTheGeneratorAfterTheirLastDraw) {
    Mix mix{std::mt19937(77)};
    for (int round = 0; round < 40; ++round) {
        Settings settings = mix.settings();
        // The passes are called without a check for zero below, so both amounts are made nonzero
        // here.
        settings.velocity_amount = settings.velocity_amount == 0 ? std::int16_t{3} : settings.velocity_amount;
        settings.step_amount = settings.step_amount == 0 ? std::int16_t{3} : settings.step_amount;
        Bytes expected = mix.track(mix.below(700));
        auto track = testing::track_buffer(expected);
        RandomSource reference;
        seed_random(reference, static_cast<std::uint16_t>(round * 811));
        // A copy, so that the passes under test and the reference advance separately from the same
        // state.
        RandomSource random = reference;
        testing::one_step_velocity_pass(expected, settings, reference);
        testing::one_step_step_pass(expected, settings, reference);
        velocity_pass(*track, settings, random);
        step_pass(*track, settings, random);
        ASSERT_EQ(testing::event_bytes(*track), expected) << describe(settings);
        ASSERT_EQ(random.state, reference.state) << describe(settings);
    }
}

TEST(FastPasses, WalkTrackGivesItsChangeTheWalksGenerator) {
    // A change that draws from the generator it is given, up to more than a
    // block's worth per note: its draws and the walk's rate draws form one
    // sequence, in order.
    using namespace songs;
    Bytes events;
    for (int i = 0; i < 40; ++i) {
        // Forty notes with codes 0 to 39, and a measure end after every seventh.
        events = join({events, note(static_cast<std::uint8_t>(i), 24, 20, 100), i % 7 == 6 ? measure_end() : Bytes{}});
    }
    auto track = testing::track_buffer(events);
    Settings settings;
    settings.rate_divisor = 2;
    RandomSource random;
    seed_random(random, 4321);
    RandomSource reference = random;
    // Codes divisible by 5 take 300 draws, the others their remainder by 3: code 7 takes one and
    // code 9 none.
    const auto extra_draws = [](int key) { return key % 5 == 0 ? 300 : key % 3; };
    std::vector<std::uint32_t> drawn;
    walk_track(*track, settings, random, [&](Event& event, RandomSource& own) {
        for (int k = extra_draws(event.code); k > 0; --k) {
            drawn.push_back(next_random(own));
        }
        event.velocity = 1;
    });
    std::vector<std::uint32_t> expected;
    Bytes changed = events;
    for (std::size_t at = 0; at < changed.size(); at += 4) {
        // The expected order written out: one rate draw per note, then the change's own draws if
        // that note is chosen. The && stops a measure end from using up a draw.
        if (changed[at] < NOTE_LIMIT && next_random(reference) % 2 == 0) {
            for (int k = extra_draws(changed[at]); k > 0; --k) {
                expected.push_back(next_random(reference));
            }
            changed[at + 3] = 1;
        }
    }
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(random.state, reference.state);
    EXPECT_EQ(testing::event_bytes(*track), changed);
}

TEST(FastPasses, WholeRunsMatchTheOneStepPassesTrackAfterTrack) {
    const std::vector<std::vector<std::string>> option_sets = {
        {"/V10", "/S5"}, {"/v20", "/S3", "/P2"}, {"/N", "/V-9", "/S40", "/P3", "/T0,48"}, {"/S7", "/t24", "/M2,30"}};
    Mix mix{std::mt19937(5)};
    songs::SongPlan plan;
    plan.track_count_byte = 6;
    for (unsigned t = 0; t < 6; ++t) {
        // A full track among them, and every one ending in TRACK_END.
        const unsigned length = t == 2 ? MAX_EVENT_BYTES / EVENT_SIZE - 1 : 50 + 300 * t;
        Bytes events = mix.track(length);
        // Cuts off any end mark and partial event that track() added, leaving whole events so that
        // the TRACK_END appended next is aligned. The full track is one event short to leave room
        // for it.
        events.resize(length * EVENT_SIZE);
        events.insert(events.end(), {TRACK_END, 0, 0, 0});
        plan.tracks.push_back(songs::TrackPlan{static_cast<std::uint8_t>(t), events, std::nullopt, ""});
    }
    constexpr long long CLOCK = 1766188800LL + 4242;
    for (const auto& options : option_sets) {
        testing::TempDir dir;
        songs::write_file("in.rcp", songs::make_song(plan));
        std::vector<std::string> args = options;
        // Tracks 2 and 5 are left out; they must come through unchanged and use no draws.
        args.insert(args.end(), {"1,3,4,6", "in.rcp", "out.rcp"});
        ASSERT_EQ(testing::run_in_process(args, "", CLOCK).status, 0);

        Settings settings;
        // The expected settings are read from the very arguments given to the run, so the two
        // cannot drift apart.
        ASSERT_TRUE(read_command_line(args, settings));
        songs::SongPlan expected = plan;
        RandomSource reference;
        // The run is seeded from the low 16 bits of the clock handed to it, here 63378.
        seed_random(reference, static_cast<std::uint16_t>(CLOCK & 0xFFFF));
        for (unsigned t = 0; t < expected.tracks.size(); ++t) {
            // Tracks are numbered from 1 in the selection but from 0 in the plan. The generator is
            // not reseeded between tracks, so their order matters.
            if (track_chosen(settings.track_selected, t + 1)) {
                if (settings.velocity_amount != 0) {
                    testing::one_step_velocity_pass(expected.tracks[t].events, settings, reference);
                }
                // Needs no check for zero, since each option set gives a nonzero /S amount, while
                // the last one has no velocity option.
                testing::one_step_step_pass(expected.tracks[t].events, settings, reference);
            }
        }
        EXPECT_EQ(songs::read_file("out.rcp"), songs::make_song(expected)) << ::testing::PrintToString(options);
    }
}

}  // namespace
}  // namespace swaygen
