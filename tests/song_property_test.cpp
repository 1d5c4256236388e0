// Whole runs over many generated songs and settings: the output keeps the
// input's layout and differs only where a fluctuation may change it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "song_builder.h"
#include "test_support.h"

namespace swaygen {
namespace {

using songs::Bytes;

struct Generated {
    songs::SongSpec plan;
    std::vector<std::string> args;
    std::vector<bool> chosen;  // per track, 0-based
    bool velocity = false;
    bool step = false;
};

std::uint8_t byte(std::mt19937& g) {
    return static_cast<std::uint8_t>(g() & 0xFF);
}

// A number 0..n-1.
unsigned below(std::mt19937& g, unsigned n) {
    return static_cast<unsigned>(g() % n);
}

Generated generate(std::mt19937& g) {
    Generated gen;
    const unsigned tracks = 1 + below(g, 40);
    gen.plan.track_count_byte = static_cast<std::uint8_t>(tracks);
    for (unsigned t = 0; t < tracks; ++t) {
        songs::TrackSpec track;
        const unsigned events = below(g, 200);
        for (unsigned e = 0; e < events; ++e) {
            const unsigned kind = below(g, 10);
            if (kind < 6) {
                track.events = songs::join({track.events, songs::note(byte(g) & 0x7F, byte(g), byte(g), byte(g))});
            } else if (kind == 6) {
                track.events = songs::join({track.events, songs::measure_end()});
            } else if (kind == 7) {
                track.events = songs::join({track.events, songs::same_measure()});
            } else {
                track.events = songs::join({track.events, songs::event(0x80 | byte(g), byte(g), byte(g), byte(g))});
            }
        }
        if (below(g, 4) != 0) {
            track.events = songs::join({track.events, songs::track_end()});
        }
        for (unsigned e = below(g, 3); e > 0; --e) {
            track.events.push_back(byte(g));  // bytes after the end, or a partial event
        }
        gen.plan.tracks.push_back(track);
    }
    if (below(g, 3) == 0) {
        gen.plan.trailing = {1, 2, 3};
    }

    const auto amount = [&] { return std::to_string(static_cast<int>(below(g, 61)) - 30); };
    if (below(g, 3) != 0) {
        gen.args.push_back((below(g, 2) ? "/V" : "/v") + amount());
    }
    if (below(g, 5) == 0) {
        gen.args.push_back("/N");
    }
    if (below(g, 3) != 0) {
        gen.args.push_back("/S" + amount());
    }
    if (below(g, 3) == 0) {
        gen.args.push_back("/P" + std::to_string(below(g, 4)));
    }
    if (below(g, 3) == 0) {
        gen.args.push_back((below(g, 2) ? "/T" : "/t") + std::to_string(below(g, 4) * 24) + "," + std::to_string(below(g, 8) * 24));
    }
    if (below(g, 3) == 0) {
        gen.args.push_back("/M" + std::to_string(below(g, 4)) + "," + std::to_string(below(g, 6)));
    }
    for (const std::string& option : gen.args) {
        gen.velocity = gen.velocity || ((option[1] == 'V' || option[1] == 'v') && option != "/V0" && option != "/v0");
        gen.step = gen.step || (option[1] == 'S' && option != "/S0");
    }
    std::string list;
    gen.chosen.assign(tracks, false);
    for (unsigned t = 0; t < tracks; ++t) {
        if (below(g, 2) == 0) {
            list += std::to_string(t + 1) + ",";
            gen.chosen[t] = t < 36;
        }
    }
    gen.args.insert(gen.args.end(), {list.empty() ? "0" : list, "in.rcp", "out.rcp"});
    return gen;
}

TEST(SongProperty, OutputDiffersOnlyInNoteBytesOfChosenTracks) {
    std::mt19937 g(20261220);
    for (int round = 0; round < 150; ++round) {
        testing::TempDir dir;
        const Generated gen = generate(g);
        const Bytes input = songs::make_song(gen.plan);
        songs::write_file("in.rcp", input);
        const auto first = testing::run_in_process(gen.args, "", 4242 + round);
        ASSERT_EQ(first.status, 0) << ::testing::PrintToString(gen.args);
        const Bytes output = songs::read_file("out.rcp");
        ASSERT_EQ(output.size(), input.size() - gen.plan.trailing.size());

        std::size_t offset = songs::make_file_header(gen.plan).size();
        ASSERT_TRUE(std::equal(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(offset), output.begin()));
        for (std::size_t t = 0; t < gen.plan.tracks.size(); ++t) {
            const Bytes& events = gen.plan.tracks[t].events;
            offset += 44;
            bool ended = false;
            for (std::size_t i = 0; i < events.size(); ++i) {
                const std::size_t field = i % 4;
                const std::size_t start = i - field;
                const bool whole = start + 4 <= events.size();
                ended = ended || (field == 0 && events[i] == 0xFE);
                const bool note = whole && !ended && events[start] < 0x80;
                const std::uint8_t before = events[i];
                const std::uint8_t after = output[offset + i];
                if (before == after) {
                    continue;
                }
                ASSERT_TRUE(gen.chosen[t] && note && field != 0)
                    << "track " << t + 1 << " byte " << i << " " << ::testing::PrintToString(gen.args);
                if (field == 3) {
                    ASSERT_TRUE(gen.velocity);
                    ASSERT_LE(after, 127);
                } else {
                    ASSERT_TRUE(gen.step);
                    if (field == 1) {
                        ASSERT_GE(after, 1);
                        ASSERT_LE(after, 254);
                    }
                }
            }
            offset += events.size();
        }

        // The same seed, input and settings give the same bytes.
        const auto second = testing::run_in_process(gen.args, "", 4242 + round);
        EXPECT_EQ(second.out, first.out);
        EXPECT_EQ(songs::read_file("out.rcp"), output);
    }
}

TEST(SongProperty, SeedIsTheClockModulo65536) {
    testing::TempDir dir;
    songs::write_file("in.rcp", songs::make_song(songs::demo_song()));
    const std::vector<std::string> args = {"/V10", "/S5", "ALL", "in.rcp", "out.rcp"};
    const auto output_for = [&](long long clock) {
        EXPECT_EQ(testing::run_in_process(args, "", clock).status, 0);
        return songs::read_file("out.rcp");
    };
    const Bytes at_5 = output_for(5);
    EXPECT_EQ(output_for(65536 + 5), at_5);
    EXPECT_EQ(output_for(1766188800LL * 2 * 65536 + 5), at_5);
    EXPECT_NE(output_for(6), at_5);
}

TEST(SongProperty, PassesWithAmountZeroMakeNoDraws) {
    // A velocity pass would make rate draws for its walk even with /N, and so
    // shift the step pass's draws: with amount 0 it must not run at all.
    testing::TempDir dir;
    songs::write_file("in.rcp", songs::make_song(songs::demo_song()));
    const auto output_for = [&](std::vector<std::string> options) {
        options.insert(options.end(), {"ALL", "in.rcp", "out.rcp"});
        EXPECT_EQ(testing::run_in_process(options, "", 77).status, 0);
        return songs::read_file("out.rcp");
    };
    const Bytes steps_only = output_for({"/S5"});
    EXPECT_EQ(output_for({"/N", "/V0", "/S5"}), steps_only);
    EXPECT_NE(output_for({"/N", "/V1", "/S5"}), steps_only);
    const Bytes velocities_only = output_for({"/V9"});
    EXPECT_EQ(output_for({"/V9", "/S0"}), velocities_only);
    EXPECT_NE(velocities_only, songs::make_song(songs::demo_song()));
}

}  // namespace
}  // namespace swaygen
