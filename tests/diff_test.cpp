// swaygen-diff in-process: a song and swaygen's output for it compared, every
// figure of the table against a count made here from the two files by a
// plainly written reader; files that are not one song or cannot be read; its
// command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/text_set.h"
#include "diff/command_line.h"
#include "diff/diff.h"
#include "diff/diff_text.h"
#include "view/figures.h"
#include "song_builder.h"
#include "song_reader.h"
#include "test_support.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::TempDir;

using testing::DiffResult;

// The default is UTF-8, so a test that names no charset can compare the output directly with the
// string literals in this source. Tests of the Shift_JIS output pass cp932 and convert the result
// back before comparing.
DiffResult run_diff(const std::vector<std::string>& args, ConsoleCharset charset = ConsoleCharset::utf8) {
    return testing::diff_in_process(args, charset);
}

// A song of many shapes: notes with commands between them, chords (step 0),
// overlapping gates, SAME_MEASURE and MEASURE_END, a track of twelve
// measures, one of commands only (one of them of code 0x80, the first that is
// no note), an empty one, and bytes after TRACK_END and a partial last event.
songs::SongPlan diff_song(SongFormat format) {
    // Tracks 1 to 3 keep the demo song's content, so the fixed offsets in known_changes also hold
    // for this plan in RCP form.
    songs::SongPlan song = songs::demo_song();
    Bytes long_track = songs::program_change(0, 5);
    // Each measure adds ten events: eight notes, a control change and a measure end. With the
    // program change in front, 121 events precede TRACK_END. DiffRefusal computes offsets and
    // event numbers from this count, so changing the pattern means changing the cases there.
    for (int measure = 0; measure < 12; ++measure) {
        for (int n = 0; n < 8; ++n) {
            // The keys run from 48 to 77, so all of them stay below 0x80 and are read as notes.
            const auto key = static_cast<std::uint8_t>(48 + (measure * 5 + n * 3) % 30);
            // The notes n = 3 and n = 7 have step 0, so the event after each falls at the same
            // time: note 4 sounds together with note 3.
            const auto step = static_cast<std::uint8_t>(n % 4 == 3 ? 0 : 24);
            // Notes 0 and 6 have gate 30 over step 24, so each still sounds for 6 ticks after the
            // next note has begun. The other notes with step 24 end 4 ticks before the next event.
            const auto gate = static_cast<std::uint8_t>(n % 3 == 0 ? 30 : 20);
            long_track = songs::join({long_track, songs::note(key, step, gate, static_cast<std::uint8_t>(60 + n * 7))});
        }
        // SAME_MEASURE closes measures 1, 5 and 9 of the zero-based count, and MEASURE_END closes
        // the others.
        long_track = songs::join({long_track, songs::control_change(24, 7, 90),
                                  measure % 4 == 1 ? songs::same_measure() : songs::measure_end()});
    }
    // TRACK_END is event 122 here, the note behind it event 123 and the two loose bytes the
    // partial event 124. Those are the numbers the refusal messages must name.
    song.tracks.at(3) = {3, songs::join({long_track, songs::track_end(), songs::note(60, 10, 10, 10), {1, 2}}),
                         std::nullopt, "long"};
    // The 0x80 command is event 2 and TRACK_END event 4. The command's step, gate and velocity
    // bytes are 12, 34 and 56, and the refusal cases change each of them on its own. As the track
    // has no notes, it must not appear in the table.
    song.tracks.at(4) = {4,
                         songs::join({songs::program_change(10, 3), songs::event(0x80, 12, 34, 56),
                                      songs::measure_end(), songs::track_end()}),
                         std::nullopt, "commands"};
    // The G36 plan is derived from the finished RCP plan, so an event has the same number in both
    // formats and only the byte offsets differ.
    return format == SongFormat::g36 ? songs::padded(songs::as_g36(song, 10)) : song;
}

// The figures of one track, counted from both files.
struct Expected {
    unsigned track = 0;
    std::uint64_t notes = 0;
    std::uint64_t velocity_changed = 0;
    // The three velocity figures hold signed differences, changed minus original, over the changed
    // notes alone. They stay 0 and mean nothing while velocity_changed is 0.
    std::int64_t velocity_min = 0;
    std::int64_t velocity_max = 0;
    std::int64_t velocity_sum = 0;
    std::uint64_t steps_changed = 0;
    std::uint64_t gates_changed = 0;
    // The signed drift that lies farthest from zero, not the largest value: a drift that goes +2,
    // -5, +1 gives -5.
    std::int64_t drift_max = 0;
    std::int64_t drift_end = 0;
};

std::vector<Expected> expected_figures(const Bytes& original, const Bytes& changed) {
    const testing::ReadSong a = testing::read_song(original);
    const testing::ReadSong b = testing::read_song(changed);
    std::vector<Expected> rows;
    // The loops follow the original's tracks and notes, so the changed song must have at least as
    // many of both. A missing note throws through at(), but the track index of b is not checked.
    for (std::size_t t = 0; t < a.tracks.size(); ++t) {
        Expected row;
        row.track = static_cast<unsigned>(t + 1);
        std::int64_t drift = 0;
        for (std::size_t n = 0; n < a.tracks[t].notes.size(); ++n) {
            const testing::ReadNote& before = a.tracks[t].notes[n];
            const testing::ReadNote& after = b.tracks[t].notes.at(n);
            ++row.notes;
            // Both values are widened to signed 64 bits before the subtraction, so a lowered
            // velocity gives a negative change.
            const std::int64_t change = std::int64_t{after.velocity} - std::int64_t{before.velocity};
            if (change != 0) {
                // The first changed note sets both minimum and maximum. Starting from 0 instead
                // would give a minimum of 0 for changes of +3 and +5, where 3 is right. This is
                // why velocity_changed may be raised only after these two lines.
                row.velocity_min = row.velocity_changed == 0 ? change : std::min(row.velocity_min, change);
                row.velocity_max = row.velocity_changed == 0 ? change : std::max(row.velocity_max, change);
                row.velocity_sum += change;
                ++row.velocity_changed;
            }
            row.steps_changed += after.step != before.step;
            row.gates_changed += after.gate != before.gate;
            // The drift is the running sum of the step changes, that is, how far the following
            // event has moved from its original time. Steps changed by +4 and then -4 count as two
            // changed steps but end with a drift of 0.
            drift += std::int64_t{after.step} - std::int64_t{before.step};
            // The comparison is strict, so the earliest of equally large drifts stays: +4 followed
            // later by -4 is reported as +4.
            if (std::llabs(drift) > std::llabs(row.drift_max)) {
                row.drift_max = drift;
            }
        }
        row.drift_end = drift;
        // Tracks without notes get no row, but the numbers of the others still count them: notes
        // in tracks 1 and 3 alone give rows 1 and 3.
        if (row.notes != 0) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<std::vector<std::string>> tsv_cells(const std::string& tsv) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(tsv);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::size_t from = 0;
        // Each tab closes one cell, and the text after the last tab is added behind the loop, even
        // when it is empty. A line that ends with a tab therefore keeps its empty last cell, which
        // the all row needs to reach ten cells.
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
            cells.push_back(line.substr(from, tab - from));
        }
        cells.push_back(line.substr(from));
        rows.push_back(cells);
    }
    return rows;
}

// The velocity cells of a row: empty without a velocity change, else the
// minimum, the mean with two decimals and the maximum.
void expect_velocity_cells(const std::vector<std::string>& cells, std::uint64_t changed, std::int64_t min,
                           std::int64_t sum, std::int64_t max) {
    // Joining the three cells checks them at once, since the result is empty only if each of them
    // is.
    if (changed == 0) {
        EXPECT_EQ(cells[3] + cells[4] + cells[5], "");
        return;
    }
    EXPECT_EQ(cells[3], std::to_string(min));
    EXPECT_EQ(cells[5], std::to_string(max));
    const std::string& mean = cells[4];
    // The shortest valid mean has four characters, such as 0.50. The assertion also keeps the
    // index size - 3 below from wrapping round on a shorter text.
    ASSERT_GE(mean.size(), 4u);
    EXPECT_EQ(mean[mean.size() - 3], '.') << mean;
    // Rounding to two decimals may move the mean by half a hundredth: 33/8 = 4.125 is shown as
    // 4.13, exactly 0.005 away. The extra 1e-9 absorbs floating-point error at that limit.
    EXPECT_LE(std::fabs(std::stod(mean) - static_cast<double>(sum) / static_cast<double>(changed)), 0.005 + 1e-9)
        << mean;
}

// One TSV row against the counted figures; the all row names no track and
// has no drift_end.
void expect_row(const std::vector<std::string>& cells, const std::string& track, const Expected& e,
                const std::string& drift_end) {
    SCOPED_TRACE("track " + track);
    // A wrong number of cells ends the check here, before the fixed indexes below could run past
    // the vector.
    ASSERT_EQ(cells.size(), 10u);
    EXPECT_EQ(cells[0], track);
    EXPECT_EQ(cells[1], std::to_string(e.notes));
    EXPECT_EQ(cells[2], std::to_string(e.velocity_changed));
    expect_velocity_cells(cells, e.velocity_changed, e.velocity_min, e.velocity_sum, e.velocity_max);
    EXPECT_EQ(cells[6], std::to_string(e.steps_changed));
    EXPECT_EQ(cells[7], std::to_string(e.gates_changed));
    EXPECT_EQ(cells[8], std::to_string(e.drift_max));
    EXPECT_EQ(cells[9], drift_end);
}

void expect_tsv(const std::string& tsv, const std::vector<Expected>& expected) {
    const auto rows = tsv_cells(tsv);
    // The two extra rows are the header and the all row. The assertion has to come first because
    // the loop indexes rows by the expected count.
    ASSERT_EQ(rows.size(), expected.size() + 2);
    EXPECT_EQ(tsv.substr(0, tsv.find('\n')),
              "track\tnotes\tvelocity_changed\tvelocity_min\tvelocity_mean\tvelocity_max\tsteps_changed\t"
              "gates_changed\tdrift_max\tdrift_end");
    // The totals are built from the rows already counted. The all row's name is passed to
    // expect_row as text, so the track field stays unused.
    Expected all;
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const Expected& e = expected[r];
        expect_row(rows[r + 1], std::to_string(e.track), e, std::to_string(e.drift_end));
        // A track without velocity changes holds 0 as minimum and maximum, and those zeros must
        // not enter the totals: minima of 3 and nothing give 3. The test of all.velocity_changed
        // works only because that sum is raised further down.
        if (e.velocity_changed != 0) {
            all.velocity_min = all.velocity_changed == 0 ? e.velocity_min : std::min(all.velocity_min, e.velocity_min);
            all.velocity_max = all.velocity_changed == 0 ? e.velocity_max : std::max(all.velocity_max, e.velocity_max);
        }
        all.notes += e.notes;
        all.velocity_changed += e.velocity_changed;
        all.velocity_sum += e.velocity_sum;
        all.steps_changed += e.steps_changed;
        all.gates_changed += e.gates_changed;
        // Drifts are not added up across tracks. The total takes the one farthest from zero with
        // its sign, and the lower track number wins a tie.
        all.drift_max = std::llabs(e.drift_max) > std::llabs(all.drift_max) ? e.drift_max : all.drift_max;
    }
    expect_row(rows.back(), "all", all, "");
}

struct SettingsCase {
    const char* what;
    SongFormat format;
    std::vector<std::string> args;  // before the two file names
};

const SettingsCase SETTINGS[] = {
    {"velocity only", SongFormat::rcp, {"/V10", "ALL"}},
    {"step only", SongFormat::rcp, {"/S5", "ALL"}},
    {"both", SongFormat::rcp, {"/v20", "/S8", "ALL"}},
    {"a rate", SongFormat::rcp, {"/V10", "/S5", "/P3", "1,2,4"}},
    {"positions", SongFormat::rcp, {"/V-30", "/N", "/S3", "/T0,48", "ALL"}},
    {"all but positions, measures", SongFormat::rcp, {"/V9", "/S12", "/t0", "/M2,5", "ALL"}},
    {"G36, both", SongFormat::g36, {"/V10", "/S40", "ALL"}},
    {"G36, a rate and measures", SongFormat::g36, {"/v5", "/S300", "/P2", "/M3,9", "4"}},
};

// Each setting runs swaygen in-process on a fresh song, counts the changes from the two files and
// then compares swaygen-diff's TSV with that count. The seed is fixed for every case.
TEST(DiffFigures, EveryFigureOfTheTableIsTheCountOfTheChanges) {
    TempDir dir;
    for (const SettingsCase& c : SETTINGS) {
        SCOPED_TRACE(c.what);
        const Bytes song = songs::make_song(diff_song(c.format));
        songs::write_file("song.bin", song);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"song.bin", "out.bin"});
        RunEnvironment environment;
        environment.seed = 4321;
        ASSERT_EQ(testing::run_in_process(args, "", 1, environment).status, 0);
        const std::vector<Expected> expected = expected_figures(song, songs::read_file("out.bin"));
        ASSERT_EQ(expected.size(), 4u) << "tracks 1 to 4 have notes";
        // Without this check, a setting that changed nothing would let the comparison pass on a
        // table of zeros.
        std::uint64_t changes = 0;
        for (const Expected& e : expected) {
            changes += e.velocity_changed + e.steps_changed;
        }
        EXPECT_GT(changes, 0u) << "the settings change notes";

        const DiffResult result = run_diff({"--tsv", "song.bin", "out.bin"});
        // Status 1 means that the songs differ in their notes only; 0 stands for identical songs
        // and 2 for trouble.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "");
        expect_tsv(result.out, expected);
    }
}

TEST(DiffFigures, MeanIsRoundedHalfAwayFromZero) {
    struct Case {
        std::int64_t sum;
        std::uint64_t count;
        const char* text;
    } const cases[] = {{33, 8, "4.13"},   {-33, 8, "-4.13"}, {1, 3, "0.33"},  {2, 3, "0.67"}, {-1, 300, "0.00"},
                       {-3, 200, "-0.02"}, {10, 1, "10.00"}, {-127, 1, "-127.00"}, {1, 200, "0.01"}};
    for (const Case& c : cases) {
        EXPECT_EQ(view::mean_text(c.sum, c.count), c.text) << c.sum << "/" << c.count;
    }
}

// The demo song with known changes in track 1: two velocities (+3, -2) and
// one note's step and gate (+4 each).
Bytes known_changes(Bytes song) {
    // The RCP file header takes 1414 bytes and a track header 44. Each event is four bytes: code,
    // step, gate and velocity. Event 3's velocity thus lies at 1458 + 2 * 4 + 3 = 1469.
    constexpr std::size_t EVENTS = 1414 + 44;  // track 1's first event byte
    song.at(EVENTS + 2 * 4 + 3) = 103;         // event 3, velocity 100
    song.at(EVENTS + 3 * 4 + 3) = 94;          // event 4, velocity 96
    song.at(EVENTS + 4 * 4 + 1) = 28;          // event 5, step 24
    song.at(EVENTS + 4 * 4 + 2) = 24;          // event 5, gate 20
    return song;
}

TEST(DiffTable, ShowsTheFiguresInAlignedColumnsInEitherCharacterSet) {
    TempDir dir;
    const Bytes song = songs::make_song(songs::demo_song());
    songs::write_file("song.rcp", song);
    songs::write_file("out.rcp", known_changes(song));
    const std::string table =
        "元の曲    ：song.rcp\n"
        "変更後の曲：out.rcp\n"
        "------------------------------------------------------------\n"
        "トラック  ノート  ベロシティー変更  最小   平均  最大  ステップ変更  ゲート変更  最大のずれ  最後のずれ\n"
        "       1      11                 2    -2  +0.50    +3             1           1          +4          +4\n"
        "       2      12                 0     -      -     -             0           0           0           0\n"
        "       3      13                 0     -      -     -             0           0           0           0\n"
        "       4      28                 0     -      -     -             0           0           0           0\n"
        "    全体      64                 2    -2  +0.50    +3             1           1          +4\n"
        "------------------------------------------------------------\n"
        "違いはノートのステップタイム、ゲートタイム、ベロシティーだけです\n";
    // Track 1's mean is (3 - 2) / 2 = +0.50. Its one longer step is never made up for, so the
    // largest and the last drift are both +4.
    const DiffResult utf8 = run_diff({"song.rcp", "out.rcp"});
    EXPECT_EQ(utf8.status, 1);
    EXPECT_EQ(utf8.out, table);
    EXPECT_EQ(utf8.err, "");
    // The Shift_JIS output is turned back into UTF-8 and compared with the same literal, so both
    // its wording and its padding must match.
    const DiffResult cp932 = run_diff({"song.rcp", "out.rcp"}, ConsoleCharset::cp932);
    EXPECT_EQ(cp932.status, 1);
    EXPECT_EQ(testing::utf8_from_cp932(cp932.out), table) << "Shift_JIS text, the same columns";
    // Row 1 is track 1, behind the header. TSV numbers carry no plus sign, unlike those of the
    // table: 0.50 and 3 instead of +0.50 and +3.
    EXPECT_EQ(tsv_cells(run_diff({"--tsv", "song.rcp", "out.rcp"}).out)[1],
              (std::vector<std::string>{"1", "11", "2", "-2", "0.50", "3", "1", "1", "4", "4"}));
}

TEST(DiffTable, IdenticalSongsGiveStatusZero) {
    TempDir dir;
    for (const SongFormat format : {SongFormat::rcp, SongFormat::g36}) {
        songs::SongPlan plan = diff_song(format);
        // The first file has to be built before the plan gets its trailing bytes, or both files
        // would hold them and the test would show nothing about ignoring them.
        const Bytes song = songs::make_song(plan);
        plan.trailing = {1, 2, 3};  // bytes after the last track are not compared
        songs::write_file("a", song);
        songs::write_file("b", songs::make_song(plan));
        const DiffResult result = run_diff({"a", "b"});
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.out.ends_with("2つの曲は同一です\n")) << result.out;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(run_diff({"--tsv", "a", "b"}).status, 0);
    }
}

// The offset appears in decimal and in hexadecimal, so 1413 reads 1413 = 0x585. The original and
// changed values are put in as given, so the caller formats them.
std::string not_same(const std::string& place, std::size_t offset, const char* original, const char* changed) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%zX", offset);
    return "swaygen-diff: 同じ曲ではありません：" + place + "（オフセット " + std::to_string(offset) + " = " + hex +
           "）：元 " + original + "、変更後 " + changed + "\n";
}

// The known changes of an RCP song; in a G36 song, a velocity (+3) and a
// step (+4) of track 1's notes.
Bytes with_note_changes(Bytes song) {
    const testing::ReadSong read = testing::read_song(song);
    if (!read.g36) {
        return known_changes(song);
    }
    const std::vector<testing::ReadNote>& notes = read.tracks.at(0).notes;
    // The place of the first event comes from the reader, not from constants. The event numbers of
    // the notes count from zero and a G36 event is six bytes long.
    const std::size_t events = read.tracks[0].offset + read.track_header_size;
    song.at(events + notes.at(0).event * 6 + 1) += 3;  // velocity
    // Only the low byte is raised, without a carry into the high byte, so the note's low step byte
    // must not exceed 251 for this to be +4.
    song.at(events + notes.at(2).event * 6 + 2) += 4;  // the step's low byte
    return song;
}

TEST(DiffRefusal, NamesTheFirstPlaceWhereTheFilesAreNotOneSong) {
    TempDir dir;
    const songs::SongPlan plan = diff_song(SongFormat::rcp);
    const Bytes song = songs::make_song(plan);
    // Each entry is the offset just past one track, which is also where the next track's header
    // begins: ends[0] ends track 1 and starts track 2.
    const std::vector<std::size_t> ends = songs::track_end_offsets(plan);
    const std::size_t track2 = ends[0];           // track 2's header
    const std::size_t track4 = ends[2] + 44;      // track 4's first event byte
    const std::size_t track4_end = ends[3];
    // The 121 events before TRACK_END take 484 bytes and TRACK_END another 4, so the note behind
    // it begins 488 bytes after the first event.
    const std::size_t after_end = track4 + (1 + 12 * 10) * 4 + 4;  // the note after TRACK_END
    const std::size_t track5 = ends[3] + 44;
    songs::SongPlan more = plan;
    // The count byte rises from 0x12 to 0x13 together with the added track. It sits in the file
    // header at offset 486, so the message must name that byte and not the extra track.
    more.track_count_byte = 19;
    more.tracks.push_back({0, songs::track_end(), std::nullopt, ""});
    const songs::SongPlan g36_plan = diff_song(SongFormat::g36);
    const Bytes g36 = songs::make_song(g36_plan);
    // A G36 track header is 46 bytes long, against 44 in RCP.
    const std::size_t g36_track5 = songs::track_end_offsets(g36_plan)[3] + 46;
    // A byte of the original set to a new value, named by the message with
    // the original's own value; or a whole other file.
    struct Change {
        // This points at song or g36 in the test body, which outlive the table of cases. A
        // temporary passed to byte_case would leave it dangling.
        const Bytes* original;
        std::function<void(Bytes&)> change;
        std::string message;
    };
    const auto byte_case = [](const Bytes& original, std::size_t offset, std::uint8_t value,
                              const std::string& place) {
        char values[2][8];
        std::snprintf(values[0], sizeof values[0], "0x%02X", original.at(offset));
        std::snprintf(values[1], sizeof values[1], "0x%02X", value);
        // A case that wrote the value already there would change nothing, so the table itself is
        // checked while it is built.
        EXPECT_NE(original.at(offset), value) << place;
        return Change{&original, [offset, value](Bytes& b) { b.at(offset) = value; },
                      not_same(place, offset, values[0], values[1])};
    };
    // The cases mark the border of what may differ. A note's step, gate and velocity may change
    // but not its code, and the same three bytes are fixed in commands from 0x80 up, in TRACK_END
    // and in anything behind it. Both ends of the file header are covered by its last byte and one
    // inside it.
    struct Case {
        const char* what;
        Change change;
    } const cases[] = {
        {"a header byte", byte_case(song, 100, 'x', "ファイルヘッダー")},
        {"the last header byte", byte_case(song, 1413, 1, "ファイルヘッダー")},
        {"a track size", byte_case(song, track2, static_cast<std::uint8_t>(song.at(track2) - 4), "トラック 2 のトラックヘッダー")},
        {"a command byte", byte_case(song, 1414 + 44 + 2, 9, "トラック 1 のイベント 1")},
        {"a note's code", byte_case(song, 1414 + 44 + 8, 61, "トラック 1 のイベント 3")},
        {"a measure end for a same-measure", byte_case(song, track4 + 10 * 4, 0xFC, "トラック 4 のイベント 11")},
        {"TRACK_END's step", byte_case(song, after_end - 4 + 1, 1, "トラック 4 のイベント 122")},
        {"TRACK_END's velocity", byte_case(song, ends[4] - 1, 1, "トラック 5 のイベント 4")},
        {"a velocity after TRACK_END", byte_case(song, after_end + 3, 11, "トラック 4 のイベント 123")},
        {"a partial last event", byte_case(song, track4_end - 1, 7, "トラック 4 のイベント 124")},
        {"the step of a command 0x80", byte_case(song, track5 + 4 + 1, 13, "トラック 5 のイベント 2")},
        {"the gate of a command 0x80", byte_case(song, track5 + 4 + 2, 35, "トラック 5 のイベント 2")},
        {"the velocity of a command 0x80", byte_case(song, track5 + 4 + 3, 57, "トラック 5 のイベント 2")},
        {"a track more", {&song, [&](Bytes& b) { b = songs::make_song(more); }, not_same("ファイルヘッダー", 486, "0x12", "0x13")}},
        {"the other format", {&song, [&](Bytes& b) { b = g36; }, "swaygen-diff: 同じ曲ではありません：元の曲はRCP/R36、変更後の曲はG36/G18です\n"}},
        {"G36: the other format", {&g36, [&](Bytes& b) { b = song; }, "swaygen-diff: 同じ曲ではありません：元の曲はG36/G18、変更後の曲はRCP/R36です\n"}},
        {"G36: the last header byte", byte_case(g36, 3223, 1, "ファイルヘッダー")},
        {"G36: TRACK_END's velocity", byte_case(g36, g36_track5 + 3 * 6 + 1, 1, "トラック 5 のイベント 4")},
        {"G36: TRACK_END's step, high byte", byte_case(g36, g36_track5 + 3 * 6 + 3, 1, "トラック 5 のイベント 4")},
        {"G36: TRACK_END's gate, high byte", byte_case(g36, g36_track5 + 3 * 6 + 5, 1, "トラック 5 のイベント 4")},
        {"G36: the velocity of a command 0x80", byte_case(g36, g36_track5 + 6 + 1, 57, "トラック 5 のイベント 2")},
        {"G36: the step of a command 0x80", byte_case(g36, g36_track5 + 6 + 3, 1, "トラック 5 のイベント 2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A picture left by an earlier case would make the check at the end of the loop fail for
        // the wrong reason.
        fs::remove("p.svg");
        songs::write_file("song.rcp", *c.change.original);
        Bytes changed = with_note_changes(*c.change.original);  // note changes before the place do not hide it
        // This comes after the note changes because some cases replace the whole file, which would
        // otherwise be altered by edits meant for the other song.
        c.change.change(changed);
        songs::write_file("changed.rcp", changed);
        const DiffResult result = run_diff({"--svg", "p.svg", "song.rcp", "changed.rcp"});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.change.message);
        EXPECT_FALSE(fs::exists("p.svg")) << "no picture";
    }
}

TEST(DiffRefusal, FilesThatCannotBeReadAreReportedAsSwaygenReportsThem) {
    TempDir dir;
    const Bytes song = songs::make_song(songs::demo_song());
    songs::write_file("song.rcp", song);
    // 1000 bytes end inside the 1414-byte file header, while cut.rcp has a whole header and lacks
    // the last ten bytes of the song.
    songs::write_file("short.rcp", Bytes(song.begin(), song.begin() + 1000));
    songs::write_file("cut.rcp", Bytes(song.begin(), song.end() - 10));
    // 2000 bytes are more than an RCP header needs, so the file is refused for its content and not
    // for its length.
    songs::write_file("text.txt", Bytes(2000, 'x'));
    songs::SongPlan oversized = songs::demo_song();
    // The size is one less than the 44 bytes of the track header alone. The expected message for
    // it is the one about too much data, naming track 5.
    oversized.tracks[4].size_field = 43;
    songs::write_file("large.rcp", songs::make_song(oversized));
    const Bytes g36 = songs::make_song(songs::g36_demo_song());
    // 2000 bytes would hold an RCP header but not the 3224 bytes of a G36 one, so a read failure
    // is expected.
    songs::write_file("short.g36", Bytes(g36.begin(), g36.begin() + 2000));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } const cases[] = {
        {{"missing.rcp", "song.rcp"}, "ファイルオープンに失敗しました：missing.rcp"},
        {{"song.rcp", "missing.rcp"}, "ファイルオープンに失敗しました：missing.rcp"},
        {{"short.rcp", "song.rcp"}, "ファイル読み込みに失敗しました：short.rcp"},
        {{"song.rcp", "text.txt"}, "RCP/R36ファイルではありません：text.txt"},
        {{"song.rcp", "cut.rcp"}, "ファイル読み込みに失敗しました：cut.rcp"},
        {{"large.rcp", "song.rcp"}, "トラック 5...データサイズが大き過ぎて処理出来ません：large.rcp"},
        {{"short.g36", "song.rcp"}, "ファイル読み込みに失敗しました：short.g36"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const DiffResult result = run_diff(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "swaygen-diff: " + c.message + "\n");
    }
}

TEST(DiffCommandLine, AnythingButTwoSongsAndKnownOptionsShowsTheUsage) {
    TempDir dir;
    const std::string usage = text::UTF8_TEXTS[text::DIFF_USAGE].data();
    const std::string operands = "swaygen-diff: 元の曲と変更後の曲を1つずつ指定してください\n";
    // None of the named songs exist, yet each message is about the command line, so the arguments
    // must be judged before a file is opened. An empty value, as in --svg=, counts as a missing
    // one, and the message then names the option without its equals sign.
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    } const cases[] = {
        {{}, operands},
        {{"a.rcp"}, operands},
        {{"a.rcp", "b.rcp", "c.rcp"}, operands},
        {{"--frob", "a.rcp", "b.rcp"}, "swaygen-diff: 知らないオプションです：--frob\n"},
        {{"-x", "a.rcp", "b.rcp"}, "swaygen-diff: 知らないオプションです：-x\n"},
        {{"--tsv=1", "a.rcp", "b.rcp"}, "swaygen-diff: 知らないオプションです：--tsv=1\n"},
        {{"a.rcp", "b.rcp", "--svg"}, "swaygen-diff: 値がありません：--svg\n"},
        {{"--svg=", "a.rcp", "b.rcp"}, "swaygen-diff: 値がありません：--svg\n"},
        {{"a.rcp", "b.rcp", "--measures"}, "swaygen-diff: 値がありません：--measures\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const DiffResult result = run_diff(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.problem + usage);
    }
    // The list covers a start below 1, a reversed range, missing ends, text that is no number, a
    // number too large for 32 bits and a third part. The empty string is an argument of its own
    // here, so it is reported as a bad range and not as a missing value.
    for (const char* measures : {"0-3", "5-2", "x", "1-", "-3", "2-x", "99999999999", "3-4-5", ""}) {
        SCOPED_TRACE(measures);
        const DiffResult result = run_diff({"--measures", measures, "a.rcp", "b.rcp"});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "swaygen-diff: 小節の範囲はA-B（1≦A≦B）の形で指定してください：" + std::string(measures) +
                                  "\n" + usage);
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no file is made";
}

TEST(DiffCommandLine, HelpVersionAndTheEndOfOptions) {
    TempDir dir;
    // The help is shown although only one song is given and an unknown option follows it.
    const DiffResult help = run_diff({"a.rcp", "--help", "--frob"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, text::UTF8_TEXTS[text::DIFF_USAGE]);
    const DiffResult version = run_diff({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "swaygen-diff (Driftwell) " SWAYGEN_VERSION "\n");
    const Bytes song = songs::make_song(songs::demo_song());
    songs::write_file("-song.rcp", song);
    songs::write_file("--tsv", known_changes(song));
    // After the bare -- both names are songs, even the one spelled like an option. The output must
    // therefore be the table, which names --tsv as the changed song.
    const DiffResult ended = run_diff({"--measures=2-3", "--svg=p.svg", "--", "-song.rcp", "--tsv"});
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_TRUE(ended.out.starts_with("元の曲    ：-song.rcp\n変更後の曲：--tsv\n")) << "not TSV";
    EXPECT_TRUE(fs::exists("p.svg"));
    // A single number stands for a range of one measure, so 4 is read as 4 to 4.
    for (const auto& [measures, range] : {std::pair{"4", view::MeasureRange{4, 4}}, std::pair{"2-9", view::MeasureRange{2, 9}},
                                          std::pair{"7-7", view::MeasureRange{7, 7}}}) {
        const auto read = diff::read_measures(measures);
        // The assertion stops the test before an empty result is dereferenced below.
        ASSERT_TRUE(read) << measures;
        EXPECT_EQ(read->first, range.first);
        EXPECT_EQ(read->last, range.last);
    }
}

TEST(DiffCharsets, ABadCharsetVariableIsTroubleAndTheTableFollowsTheChosenSet) {
    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    CharsetChoice bad;
    bad.bad = true;
    // The program's own entry point is called here because the local run_diff can pass only a
    // valid charset. The songs a and b do not exist, so the expected message also shows that the
    // variable is judged before the files. It comes out in Shift_JIS.
    EXPECT_EQ(diff::run_diff({"a", "b"}, out, err, bad), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(testing::utf8_from_cp932(err.str()),
              "swaygen-diff: 環境変数SWAYGEN_CHARSETにはCP932(SJIS, SHIFT_JIS, SHIFT-JIS, CP-932)かUTF-8(UTF8)を"
              "指定してください\n");
}

// Every text swaygen-diff shows, in both character sets: the system's
// converter turns the Shift_JIS form into the UTF-8 one.
TEST(DiffCharsets, EveryTextHasItsShiftJisForm) {
    namespace texts = diff::text;
    diff::DiffOptions names;
    names.original = "original.rcp";  // names are shown as the bytes given
    names.changed = "changed.rcp";
    // The list is kept by hand: a new text, or a new value in one of the loops below, is checked
    // only once it is added here.
    std::vector<texts::Text> all = {texts::usage(), texts::version("1.2.3"), texts::bad_charset(),
                                    texts::picture_not_written("changes.svg"), texts::output_not_written(),
                                    texts::picture_is_song("song.rcp")};
    for (const auto problem : {diff::CommandLineProblem::unknown_option, diff::CommandLineProblem::missing_value,
                               diff::CommandLineProblem::bad_measures, diff::CommandLineProblem::operands}) {
        diff::CommandLine line;
        line.problem = problem;
        // The argument is set for every problem, though the message about the number of songs does
        // not show it.
        line.argument = "--x";
        all.push_back(texts::bad_command_line(line));
    }
    view::SongFigures figures;
    figures.tracks.push_back(view::TrackFigures{3, 10, 2, -4, 5, 1, 7, 1, -3, 2});
    figures.total = figures.tracks[0];
    // The table is built for both outcomes because its closing line differs between identical
    // songs and changed notes.
    all.push_back(texts::table(names, figures, view::Outcome::identical));
    all.push_back(texts::table(names, figures, view::Outcome::notes_changed));
    for (const auto failure : {FileFailure::cannot_open, FileFailure::read_failure, FileFailure::not_rcp,
                               FileFailure::too_large}) {
        all.push_back(texts::read_problem(view::ReadProblem{view::SongFile::changed, failure, 7}, names));
    }
    for (const auto place : {view::Mismatch::Place::formats, view::Mismatch::Place::file_header,
                             view::Mismatch::Place::track_header, view::Mismatch::Place::event}) {
        all.push_back(texts::not_same_song(view::Mismatch{place, 2, 9, 4660, 0xEC, 0xED, SongFormat::g36}));
    }
    for (const texts::Text& text : all) {
        const std::string utf8 = text.in(ConsoleCharset::utf8);
        // Two empty strings would pass the comparison below, so a text missing from both sets has
        // to be caught here.
        EXPECT_FALSE(utf8.empty());
        EXPECT_EQ(testing::utf8_from_cp932(text.in(ConsoleCharset::cp932)), utf8);
    }
}

}  // namespace
}  // namespace swaygen
