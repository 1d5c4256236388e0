/*
 * Checks how option texts become numbers, lists, track choices, position lists and measure ranges.
 * Each test walks a table of texts and expected results, with small helpers turning the parsers'
 * fixed arrays and flags into vectors that compare directly. The later tests build on the rules of
 * the first two: a number ends at the first character that does not fit, and only commas separate
 * items.
 */
#include <gtest/gtest.h>

#include <vector>

#include "run/value_list.h"

namespace swaygen {
namespace {

// Blanks may come before the sign but not after it, so "- 5" gives 0. Results wrap to signed 16
// bits: 40000 - 65536 = -25536, and 65537 becomes 1.
TEST(ReadNumber, FollowsTheOneRule) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"", 0},          {"x", 0},          {"12", 12},          {"  \t-7", -7}, {"+5", 5},
        {"- 5", 0},       {"48abc", 48},     {"32767", 32767},    {"40000", -25536},
        {"65536", 0},     {"65537", 1},      {"-32768", -32768},  {"1 2", 1},    {" 9", 9},
        {"--3", 0},       {"007", 7},        {"-", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_number(c.text), c.expected) << '"' << c.text << '"';
    }
}

std::vector<int> values_of(const ValueList& list) {
    return std::vector<int>(list.values.begin(), list.values.begin() + static_cast<std::ptrdiff_t>(list.count));
}

// Empty items are skipped, while an item without digits still counts as 0, so "x,5" gives 0 and 5.
// "1 2 3" is one item and reads as 1.
TEST(ReadValueList, SplitsAtCommasOnly) {
    struct Case {
        const char* text;
        std::size_t maximum;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"", 36, {}},
        {",,,", 36, {}},
        {"2,7,10", 36, {2, 7, 10}},
        {"7,,2,", 36, {7, 2}},
        {",9", 2, {9}},
        {"1 2 3", 36, {1}},
        {"1, 2, 3", 36, {1, 2, 3}},
        {"x,5", 36, {0, 5}},
        {"1,2,3", 2, {1, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(values_of(read_value_list(c.text, c.maximum)), c.expected) << '"' << c.text << '"';
    }
}

// Track t is held at index t - 1. The result is ascending whatever the typed order, so "7,,2,"
// shows up as 2, 7.
std::vector<int> chosen_tracks(const TrackSelection& selection) {
    std::vector<int> tracks;
    for (int t = 1; t <= TRACK_SELECTION_SIZE; ++t) {
        if (selection.flags[static_cast<std::size_t>(t - 1)]) {
            tracks.push_back(t);
        }
    }
    return tracks;
}

std::vector<int> all_tracks() {
    std::vector<int> tracks;
    for (int t = 1; t <= TRACK_SELECTION_SIZE; ++t) {
        tracks.push_back(t);
    }
    return tracks;
}

// Numbers outside 1 to 36 choose nothing. "ALL" counts in any letter case, but only as the whole
// text: "ALL " with a trailing blank selects no track.
TEST(ReadTrackSelection, ChoosesListedTracksOrAll) {
    struct Case {
        const char* text;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"1", {1}},
        {"2,7,10", {2, 7, 10}},
        {"7,,2,", {2, 7}},
        {"0,37,5", {5}},
        {"x", {}},
        {"1 2 3", {1}},
        {"1, 2, 3", {1, 2, 3}},
        {"-1,36", {36}},
        {"ALL", all_tracks()},
        {"all", all_tracks()},
        {"All", all_tracks()},
        {"ALL ", {}},
        {"ALLE", {}},
    };
    for (const Case& c : cases) {
        TrackSelection selection;
        read_track_selection(c.text, selection);
        EXPECT_EQ(chosen_tracks(selection), c.expected) << '"' << c.text << '"';
    }
}

// Repeats use up the 36 items too, so 2, 3 and 4 are dropped here. The second call reuses the same
// selection and adds track 5 to track 1.
TEST(ReadTrackSelection, UsesOnlyTheFirst36ItemsAndNeverSwitchesOff) {
    std::string text;
    for (int i = 0; i < 36; ++i) {
        text += "1,";
    }
    text += "2,3,4";  // items 37..39
    TrackSelection selection;
    read_track_selection(text, selection);
    EXPECT_EQ(chosen_tracks(selection), std::vector<int>{1});

    read_track_selection("5", selection);
    EXPECT_EQ(chosen_tracks(selection), (std::vector<int>{1, 5}));
}

std::vector<int> positions_of(const Settings& settings) {
    return std::vector<int>(settings.position_list.begin(),
                            settings.position_list.begin() + settings.position_count);
}

TEST(ReadPositionList, SortsAscendingAndReplaces) {
    struct Case {
        std::string text;
        std::vector<int> expected;
    };
    std::string thirty_three;
    std::vector<int> first_32_sorted;
    // Counting down shows that the cut to 32 entries comes before the sort: 33 to 2 are kept and 1
    // is lost. Sorting first would have lost 33 instead.
    for (int i = 33; i >= 1; --i) {
        thirty_three += std::to_string(i) + ",";
    }
    for (int i = 2; i <= 33; ++i) {
        first_32_sorted.push_back(i);
    }
    const Case cases[] = {
        {"96,0,48", {0, 48, 96}},
        {"48,48", {48, 48}},
        {"", {}},
        {thirty_three, first_32_sorted},
        // Sorted as unsigned 16-bit numbers, the order the event walk
        // compares in: negative and over-32767 entries go last.
        {"-1,5,40000,0", {0, 5, -25536, -1}},
    };
    for (const Case& c : cases) {
        Settings settings;
        // Leaves three entries behind, which the next call must replace even when its text is
        // empty.
        read_position_list("1,2,3", settings);
        read_position_list(c.text, settings);
        EXPECT_EQ(positions_of(settings), c.expected) << '"' << c.text << '"';
        EXPECT_FALSE(settings.exclude_positions);
    }
}

// The empty item in ",9" is skipped, so 9 becomes the first measure and the end stays open. A
// reversed range such as "3,2" is kept as typed.
TEST(ReadMeasureRange, MissingOrZeroLastMeansTheEnd) {
    struct Case {
        const char* text;
        int first;
        int last;
    };
    const Case cases[] = {
        {"5", 5, OPEN_END_MEASURE}, {"5,9", 5, 9},   {"", 0, OPEN_END_MEASURE}, {",9", 9, OPEN_END_MEASURE},
        {"0,0", 0, OPEN_END_MEASURE}, {"3,2", 3, 2}, {"1,2,3", 1, 2},         {"-2,-1", -2, -1},
    };
    for (const Case& c : cases) {
        const MeasureRange range = read_measure_range(c.text);
        EXPECT_EQ(range.first, c.first) << '"' << c.text << '"';
        EXPECT_EQ(range.last, c.last) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace swaygen
