/*
 * Checks how read_command_line turns an argument list into a Settings value, and which lists it
 * refuses. The tables hold just the options: with_names adds the track, input and output arguments
 * behind them. Each case begins with a fresh Settings, because the options of one line build on
 * each other in it. For accepted lines, observe copies the fields that options change into an
 * Observed, which is compared as a whole, so a row also shows that its option leaves the other
 * fields alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/command_line.h"

namespace swaygen {
namespace {

using Args = std::vector<std::string>;

// Takes the options by value, so the caller's row stays as it was: {"/V10"} gives {"/V10", "1",
// "in", "out"}.
Args with_names(Args options) {
    options.insert(options.end(), {"1", "in", "out"});
    return options;
}

TEST(CommandLine, RefusesWhatIsNotAnOptionOrMisplaced) {
    // The last three arguments are the track list and the two names, so an option after the names
    // shifts them: in {"1", "in", "out", "/V5"} the last three are "in", "out" and "/V5". The
    // later rows have good names and fail on an option alone; "/V5" before "/x" shows that a valid
    // option does not excuse a bad one.
    const Args cases[] = {
        {"1", "in"},
        {"1", "in", "/V5"},
        {"1", "-in", "out"},
        {"/1", "in", "out"},
        {"1", "in", "out", "/V5"},
        with_names({"/x5"}),
        with_names({"/Q"}),
        with_names({"/"}),
        with_names({"-"}),
        with_names({"word"}),
        with_names({""}),
        with_names({"/V5", "/x"}),
        with_names({"/t0", "/C"}),
    };
    for (const Args& args : cases) {
        Settings settings;
        // Just the result is checked: what a refused line leaves in settings is not part of the
        // expectation.
        EXPECT_FALSE(read_command_line(args, settings)) << ::testing::PrintToString(args);
    }
}

TEST(CommandLine, TakesNamesAndTracksFromTheLastThree) {
    Settings settings;
    ASSERT_TRUE(read_command_line({"/V10", "/P2", "1,2", "song", "out"}, settings));
    EXPECT_EQ(settings.input_name, "song");
    EXPECT_EQ(settings.output_name, "out");
    // Track numbers count from 1 and flags from 0, so "1,2" sets flags[0] and flags[1] and leaves
    // flags[2] clear.
    EXPECT_TRUE(settings.track_selected.flags[0]);
    EXPECT_TRUE(settings.track_selected.flags[1]);
    EXPECT_FALSE(settings.track_selected.flags[2]);
    EXPECT_EQ(settings.velocity_amount, 10);
    EXPECT_EQ(settings.rate_divisor, 2);
}

// Settings fields that options change, for comparing whole results.
struct Observed {
    int velocity_amount;
    bool symmetric_velocity;
    bool fixed_velocity;
    int step_amount;
    int rate_divisor;
    // Holds the first position_count entries of the settings' list, so unused entries cannot
    // affect the comparison.
    std::vector<int> positions;
    bool exclude_positions;
    int first_measure;
    int last_measure;
    bool operator==(const Observed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Observed; otherwise a failure would not print the fields by name.
void PrintTo(const Observed& o, std::ostream* os) {
    *os << "V=" << o.velocity_amount << " sym=" << o.symmetric_velocity << " fixed=" << o.fixed_velocity
        << " S=" << o.step_amount << " P=" << o.rate_divisor << " T=" << ::testing::PrintToString(o.positions)
        << " excl=" << o.exclude_positions << " M=" << o.first_measure << "," << o.last_measure;
}

Observed observe(const Settings& s) {
    // The values are matched by position, so their order must be that of the members in Observed.
    // Two swapped int fields would still compile.
    return Observed{s.velocity_amount,
                    s.symmetric_velocity,
                    s.fixed_velocity,
                    s.step_amount,
                    s.rate_divisor,
                    std::vector<int>(s.position_list.begin(), s.position_list.begin() + s.position_count),
                    s.exclude_positions,
                    s.first_measure,
                    s.last_measure};
}

TEST(CommandLine, OptionTable) {
    const Observed defaults{0, false, false, 0, 1, {}, false, 0, OPEN_END_MEASURE};
    // Applies the change to a copy of the defaults, so a row states only what differs from them.
    const auto changed = [&](auto change) {
        Observed o = defaults;
        change(o);
        return o;
    };
    struct Case {
        Args options;
        Observed expected;
    };
    // Where an option repeats, the later value wins but a flag stays set: "/v5" then "/V3" gives
    // 3, still symmetric, and "/t0,48" then "/T96" gives {96}, still excluding. "/M,3" after
    // "/M5,9" replaces both ends: first 3, last open. Amounts wrap to 16 bits, so 40000 becomes
    // 40000 - 65536 = -25536. A divisor below 1 or missing ends as 1.
    const Case cases[] = {
        {{}, defaults},
        {{"/V10"}, changed([](Observed& o) { o.velocity_amount = 10; })},
        {{"-V10"}, changed([](Observed& o) { o.velocity_amount = 10; })},
        {{"/V-7"}, changed([](Observed& o) { o.velocity_amount = -7; })},
        {{"/V"}, defaults},
        {{"/v5"}, changed([](Observed& o) { o.velocity_amount = 5; o.symmetric_velocity = true; })},
        {{"/v5", "/V3"}, changed([](Observed& o) { o.velocity_amount = 3; o.symmetric_velocity = true; })},
        {{"/N"}, changed([](Observed& o) { o.fixed_velocity = true; })},
        {{"/n"}, changed([](Observed& o) { o.fixed_velocity = true; })},
        {{"/N99"}, changed([](Observed& o) { o.fixed_velocity = true; })},
        {{"/S2"}, changed([](Observed& o) { o.step_amount = 2; })},
        {{"/s2"}, changed([](Observed& o) { o.step_amount = 2; })},
        {{"/S40000"}, changed([](Observed& o) { o.step_amount = -25536; })},
        {{"/P3"}, changed([](Observed& o) { o.rate_divisor = 3; })},
        {{"/p3"}, changed([](Observed& o) { o.rate_divisor = 3; })},
        {{"/P0"}, defaults},
        {{"/P-4"}, defaults},
        {{"/P5", "/P"}, defaults},
        {{"/T96,0,48"}, changed([](Observed& o) { o.positions = {0, 48, 96}; })},
        {{"/t0,48"}, changed([](Observed& o) { o.positions = {0, 48}; o.exclude_positions = true; })},
        {{"/t0,48", "/T96"}, changed([](Observed& o) { o.positions = {96}; o.exclude_positions = true; })},
        {{"/T"}, defaults},
        {{"/M5"}, changed([](Observed& o) { o.first_measure = 5; })},
        {{"/m5,9"}, changed([](Observed& o) { o.first_measure = 5; o.last_measure = 9; })},
        {{"/M5,9", "/M,3"}, changed([](Observed& o) { o.first_measure = 3; })},
        {{"/V10", "/S5", "/P2", "/t12", "/M2,4", "/N"}, Observed{10, false, true, 5, 2, {12}, true, 2, 4}},
    };
    for (const Case& c : cases) {
        Settings settings;
        // A refused row ends the test here, as its settings would mean nothing; a mismatch below
        // lets the remaining rows run.
        ASSERT_TRUE(read_command_line(with_names(c.options), settings)) << ::testing::PrintToString(c.options);
        EXPECT_EQ(observe(settings), c.expected) << ::testing::PrintToString(c.options);
    }
}

}  // namespace
}  // namespace swaygen
