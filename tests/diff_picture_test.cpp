// The picture of the changes: well-formed SVG that draws every changed note
// of the chosen measures, the same bytes every time, self-contained, written
// whole or not at all, and bounded in size for the largest songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "diff/diff.h"
#include "rcp/event_layout.h"
#include "view/comparison.h"
#include "view/pair_walk.h"
#include "view/picture.h"
#include "view/svg.h"
#include "song_builder.h"
#include "song_reader.h"
#include "test_support.h"
#include "xml_reader.h"

namespace swaygen {
namespace {

namespace fs = std::filesystem;
using songs::Bytes;
using testing::TempDir;
using testing::XmlElement;

int run_diff(const std::vector<std::string>& args, std::string* err = nullptr) {
    const testing::DiffResult result = testing::diff_in_process(args);
    if (err != nullptr) {
        *err = result.err;
    }
    return result.status;
}

std::string read_text(const fs::path& path) {
    const Bytes bytes = songs::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// swaygen's output for the song and settings, with a fixed seed.
Bytes fluctuated(const Bytes& song, std::vector<std::string> args) {
    songs::write_file("song.bin", song);
    args.insert(args.end(), {"song.bin", "out.bin"});
    RunEnvironment environment;
    environment.seed = 777;
    EXPECT_EQ(testing::run_in_process(args, "", 1, environment).status, 0);
    return songs::read_file("out.bin");
}

// Per track, the notes of the measures first..last whose step, gate or
// velocity changed, counted from both files.
std::map<unsigned, std::size_t> changed_notes_in(const Bytes& original, const Bytes& changed, std::int64_t first,
                                                 std::int64_t last) {
    const testing::ReadSong a = testing::read_song(original);
    const testing::ReadSong b = testing::read_song(changed);
    std::map<unsigned, std::size_t> counts;
    for (std::size_t t = 0; t < a.tracks.size(); ++t) {
        for (std::size_t n = 0; n < a.tracks[t].notes.size(); ++n) {
            const testing::ReadNote& x = a.tracks[t].notes[n];
            const testing::ReadNote& y = b.tracks[t].notes[n];
            const bool moved = x.step != y.step || x.gate != y.gate || x.velocity != y.velocity;
            if (moved && x.measure >= first && x.measure <= last) {
                ++counts[static_cast<unsigned>(t + 1)];
            }
        }
    }
    return counts;
}

// Per track, the filled notes the picture draws in its detailed view.
std::map<unsigned, std::size_t> drawn_changed_notes(const std::vector<XmlElement>& elements) {
    std::map<unsigned, std::size_t> counts;
    for (const XmlElement& element : elements) {
        if (element.name != "rect" || element.parent < 0) {
            continue;
        }
        const XmlElement& group = elements[static_cast<std::size_t>(element.parent)];
        const auto id = group.attributes.find("id");
        if (group.name == "g" && id != group.attributes.end() && id->second.starts_with("changed-notes-")) {
            ++counts[static_cast<unsigned>(std::stoul(id->second.substr(14)))];
        }
    }
    return counts;
}

std::size_t count_named(const std::vector<XmlElement>& elements, const std::string& name) {
    std::size_t count = 0;
    for (const XmlElement& element : elements) {
        count += element.name == name;
    }
    return count;
}

// Four tracks of twenty measures of six notes, as real songs have them: every
// fourth measure from the third repeats an earlier one (a SAME_MEASURE alone),
// and commands from 0xF0 on with non-zero step bytes (0xF0 itself, comments,
// a loop) stand between the notes, taking no time.
songs::SongPlan measured_song(SongFormat format) {
    songs::SongPlan song;
    song.track_count_byte = 4;
    for (unsigned t = 0; t < 4; ++t) {
        Bytes events;
        for (unsigned measure = 0; measure < 20; ++measure) {
            if (measure % 4 == 2) {
                // The measure before this one, by its number.
                events = songs::join({events, songs::event(SAME_MEASURE, static_cast<std::uint8_t>(measure), 0, 0)});
                continue;
            }
            const bool loop = measure % 4 == 1;
            events = songs::join({events, loop ? songs::event(0xF9, 0, 0, 0) : Bytes{}});
            for (unsigned n = 0; n < 6; ++n) {
                const auto key = static_cast<std::uint8_t>(40 + (t * 7 + measure * 3 + n * 5) % 40);
                const auto step = static_cast<std::uint8_t>(n == 2 ? 0 : 32);
                events = songs::join({events, songs::note(key, step, 28, static_cast<std::uint8_t>(50 + n * 9))});
                if (n == 1) {
                    events = songs::join({events, songs::event(0xF6, 'r', 'e', 'p'), songs::event(0xF7, 'e', 'a', 't')});
                }
                if (n == 4) {
                    events = songs::join({events, songs::event(0xF0, 17, 5, 0)});  // the first code that is no time
                }
            }
            events = songs::join({events, loop ? songs::event(0xF8, 2, 0, 0) : Bytes{}, songs::measure_end()});
        }
        song.tracks.push_back({static_cast<std::uint8_t>(t), songs::join({events, songs::track_end()}), std::nullopt, ""});
    }
    return format == SongFormat::g36 ? songs::as_g36(song, 10) : song;
}

TEST(DiffPicture, IsWellFormedSvgDrawingEveryChangedNoteOfTheChosenMeasures) {
    TempDir dir;
    struct Case {
        const char* what;
        SongFormat format;
        std::vector<std::string> settings;
        std::vector<std::string> measures;  // swaygen-diff's option, none for the default
        std::int64_t first, last;
    } const cases[] = {
        {"both, the default measures", SongFormat::rcp, {"/V10", "/S5", "ALL"}, {}, 1, 8},
        {"velocity on two tracks, measures 5-12", SongFormat::rcp, {"/v30", "/P2", "1,3"}, {"--measures", "5-12"}, 5, 12},
        {"steps only, one measure", SongFormat::rcp, {"/S9", "ALL"}, {"--measures=20"}, 20, 20},
        {"G36", SongFormat::g36, {"/V10", "/S50", "/M3,6", "2,4"}, {"--measures", "2-7"}, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes song = songs::make_song(measured_song(c.format));
        const Bytes changed = fluctuated(song, c.settings);
        std::vector<std::string> args = c.measures;
        args.insert(args.end(), {"--svg", "changes.svg", "song.bin", "out.bin"});
        ASSERT_EQ(run_diff(args), 1);
        const std::string svg = read_text("changes.svg");
        std::vector<XmlElement> elements;
        ASSERT_NO_THROW(elements = testing::parse_xml(svg));
        ASSERT_EQ(elements[0].name, "svg");
        EXPECT_EQ(elements[0].attributes.at("version"), "1.1");
        EXPECT_EQ(elements[0].attributes.at("xmlns"), "http://www.w3.org/2000/svg");
        const std::map<unsigned, std::size_t> expected = changed_notes_in(song, changed, c.first, c.last);
        EXPECT_FALSE(expected.empty()) << "the settings change notes in the view";
        EXPECT_EQ(drawn_changed_notes(elements), expected);
        const std::map<unsigned, std::size_t> changed_tracks = changed_notes_in(song, changed, 1, 1000);
        EXPECT_EQ(count_named(elements, "polyline"), changed_tracks.size()) << "a drift line per changed track";
        EXPECT_NE(svg.find("song.bin → out.bin"), std::string::npos) << "both names in the title";
    }
}

// What the pair walk gives of one track of both songs.
struct WalkedTrack {
    std::vector<view::NotePair> notes;
    std::vector<std::uint64_t> measure_starts;  // of measures 2, 3, ...
    view::TrackTimes times;  // at the end
    void note(const view::NotePair& pair) { notes.push_back(pair); }
    void measure(std::int64_t number, std::uint64_t time) {
        EXPECT_EQ(number, static_cast<std::int64_t>(measure_starts.size()) + 2);
        measure_starts.push_back(time);
    }
    void end(const view::TrackTimes& at_end) { times = at_end; }
};

// The pair walk over track t (from 0) of two songs read as read_song reads them.
WalkedTrack walk_track(const Bytes& original, const Bytes& changed, const testing::ReadSong& read, std::size_t t) {
    const std::size_t from = read.tracks[t].offset + read.track_header_size;
    const std::size_t to = t + 1 < read.tracks.size() ? read.tracks[t + 1].offset : read.end;
    WalkedTrack walked;
    const auto mismatch = read.g36 ? view::walk_pair<G36EventLayout>(&original[from], &changed[from], to - from, walked)
                                   : view::walk_pair<RcpEventLayout>(&original[from], &changed[from], to - from, walked);
    EXPECT_FALSE(mismatch.has_value());
    return walked;
}

// The walk against the tracks as read: every note at its measure and its time
// in each file, the measures at their start times, and the tracks' lengths.
void expect_walk_as_read(const WalkedTrack& walked, const testing::ReadTrack& original,
                         const testing::ReadTrack& changed) {
    ASSERT_EQ(walked.notes.size(), original.notes.size());
    for (std::size_t n = 0; n < walked.notes.size(); ++n) {
        const view::NotePair& w = walked.notes[n];
        const testing::ReadNote& a = original.notes[n];
        const testing::ReadNote& b = changed.notes.at(n);
        ASSERT_TRUE(w.event == a.event && w.measure == a.measure && w.original_time == a.time &&
                    w.changed_time == b.time)
            << "note " << n << ", event " << a.event << ": walked in measure " << w.measure << " at ticks "
            << w.original_time << " and " << w.changed_time << ", read in measure " << a.measure << " at ticks "
            << a.time << " and " << b.time;
    }
    EXPECT_EQ(walked.measure_starts, original.measure_starts);
    EXPECT_EQ(walked.times.original, original.length);
    EXPECT_EQ(walked.times.changed, changed.length);
}

// The start time of measure number in a track as read; its length after the
// last measure.
std::uint64_t measure_start(const testing::ReadTrack& track, std::int64_t number) {
    const auto index = static_cast<std::size_t>(number - 2);
    return number == 1 ? 0 : index < track.measure_starts.size() ? track.measure_starts[index] : track.length;
}

// A lane against the original and changed track as read: its length, the
// bins that reach it, and its measures, the marks of every measure and the lines of the detailed view at
// their start times, every note of the view at its time in each file, the
// drift's extremes at the notes and measures where they are first reached,
// and each overview bin's notes and the drift after its last note (the drift
// line's points).
void expect_lane_as_read(const view::Lane& lane, const testing::ReadTrack& original,
                         const testing::ReadTrack& changed) {
    ASSERT_EQ(original.notes.size(), changed.notes.size());
    EXPECT_EQ(lane.length, std::max(original.length, changed.length));
    EXPECT_EQ(lane.bins.size(), (original.length >> lane.bin_shift) + 1) << "the bins end with the original track";
    std::vector<std::uint64_t> marks{0};
    marks.insert(marks.end(), original.measure_starts.begin(), original.measure_starts.end());
    EXPECT_EQ(lane.measure_marks, marks);
    const view::MeasureRange range = lane.detail_measures;
    EXPECT_EQ(lane.detail_start, measure_start(original, range.first));
    EXPECT_EQ(lane.detail_end, measure_start(original, range.last + 1));
    const auto measures = static_cast<std::int64_t>(original.measure_starts.size()) + 1;
    std::vector<std::uint64_t> lines;
    for (std::int64_t number = range.first + 1; number <= std::min(range.last, measures); ++number) {
        lines.push_back(measure_start(original, number));
    }
    EXPECT_EQ(lane.detail_measure_starts, lines);
    EXPECT_EQ(lane.measures, measures);
    std::vector<view::DetailNote> detail;
    view::DriftPoint high;
    view::DriftPoint low;
    std::map<std::size_t, std::pair<std::uint32_t, std::int64_t>> bins;  // notes, the last drift
    std::int64_t drift = 0;
    for (std::size_t n = 0; n < original.notes.size(); ++n) {
        const testing::ReadNote& a = original.notes[n];
        const testing::ReadNote& b = changed.notes[n];
        drift += std::int64_t{b.step} - std::int64_t{a.step};
        if (a.measure >= range.first && a.measure <= range.last) {
            detail.push_back({a.time, b.time, a.gate, b.gate, b.velocity - a.velocity, a.key,
                              a.step != b.step || a.gate != b.gate || a.velocity != b.velocity});
        }
        if (drift > high.drift) {
            high = {drift, a.time, a.measure};
        }
        if (drift < low.drift) {
            low = {drift, a.time, a.measure};
        }
        auto& bin = bins[static_cast<std::size_t>(a.time >> lane.bin_shift)];
        bin = {bin.first + 1, drift};
    }
    ASSERT_EQ(lane.detail.size(), detail.size());
    for (std::size_t i = 0; i < detail.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i) + " of the view");
        const view::DetailNote& drawn = lane.detail[i];
        EXPECT_EQ(drawn.key, detail[i].key);
        EXPECT_EQ(drawn.original_time, detail[i].original_time);
        EXPECT_EQ(drawn.changed_time, detail[i].changed_time);
        EXPECT_EQ(drawn.original_gate, detail[i].original_gate);
        EXPECT_EQ(drawn.changed_gate, detail[i].changed_gate);
        EXPECT_EQ(drawn.velocity_change, detail[i].velocity_change);
        EXPECT_EQ(drawn.changed, detail[i].changed);
    }
    for (const auto& [drawn, expected] : {std::pair{lane.drift_high, high}, std::pair{lane.drift_low, low}}) {
        EXPECT_EQ(drawn.drift, expected.drift);
        EXPECT_EQ(drawn.time, expected.time);
        EXPECT_EQ(drawn.measure, expected.measure);
    }
    std::map<std::size_t, std::pair<std::uint32_t, std::int64_t>> drawn_bins;
    for (std::size_t i = 0; i < lane.bins.size(); ++i) {
        if (lane.bins[i].notes != 0) {
            drawn_bins[i] = {lane.bins[i].notes, lane.bins[i].drift_last};
        }
    }
    EXPECT_EQ(drawn_bins, bins);
}

TEST(DiffPicture, TimesMeasuresAndDriftAreThoseOfTheSongAsRead) {
    TempDir dir;
    struct Case {
        const char* what;
        SongFormat format;
        std::vector<std::string> settings;
        view::MeasureRange measures;
    } const cases[] = {
        {"RCP", SongFormat::rcp, {"/V10", "/S5", "ALL"}, {4, 13}},
        {"RCP, to the end", SongFormat::rcp, {"/S9", "ALL"}, {17, 25}},
        {"G36", SongFormat::g36, {"/V10", "/S50", "ALL"}, {2, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes song = songs::make_song(measured_song(c.format));
        const Bytes changed = fluctuated(song, c.settings);
        const testing::ReadSong original = testing::read_song(song);
        const testing::ReadSong read_changed = testing::read_song(changed);
        for (std::size_t t = 0; t < original.tracks.size(); ++t) {
            SCOPED_TRACE("the walk of track " + std::to_string(t + 1));
            expect_walk_as_read(walk_track(song, changed, original, t), original.tracks[t], read_changed.tracks[t]);
        }
        ASSERT_FALSE(HasFailure()) << "the picture is made of the walk's times";
        view::CompareOptions options;
        options.picture = true;
        options.detail_measures = c.measures;
        const view::Comparison comparison = view::compare_songs("song.bin", "out.bin", options);
        ASSERT_EQ(comparison.outcome, view::Outcome::notes_changed);
        ASSERT_EQ(comparison.picture.lanes.size(), 4u) << "every track changed";
        for (const view::Lane& lane : comparison.picture.lanes) {
            SCOPED_TRACE("track " + std::to_string(lane.figures.track));
            const std::size_t t = lane.figures.track - 1;
            expect_lane_as_read(lane, original.tracks.at(t), read_changed.tracks.at(t));
        }
    }
}

TEST(DiffPicture, IsTheSameBytesEveryTimeAndSelfContained) {
    TempDir dir;
    const Bytes song = songs::make_song(measured_song(SongFormat::rcp));
    fluctuated(song, {"/V10", "/S5", "ALL"});
    ASSERT_EQ(run_diff({"--svg", "one.svg", "song.bin", "out.bin"}), 1);
    ASSERT_EQ(run_diff({"--svg", "two.svg", "song.bin", "out.bin"}), 1);
    const std::string svg = read_text("one.svg");
    EXPECT_EQ(svg, read_text("two.svg"));
    // Names with markup characters and bytes that are not UTF-8 (Shift_JIS),
    // as POSIX names may be.
    const std::string odd = view::svg({}, {}, {"a&b<c>'\"\x83\x67.bin", "out.bin"}, Language::japanese);
    std::vector<XmlElement> elements;
    ASSERT_NO_THROW(elements = testing::parse_xml(odd));
    bool titled = false;
    for (const XmlElement& element : elements) {
        titled = titled || element.text.find("a&b<c>'\"\xEF\xBF\xBD" "g.bin → out.bin") != std::string::npos;
    }
    EXPECT_TRUE(titled) << "the name escaped, its Shift_JIS byte shown as U+FFFD";
    // Code points XML does not allow, though UTF-8 carries them.
    EXPECT_NO_THROW(testing::parse_xml(view::svg({}, {}, {"a\xEF\xBF\xBE.bin", "b\xEF\xBF\xBF.bin"}, Language::japanese)));
    for (const char* external : {"<script", "href", "url(", "@import", "@font-face", "<image", "<foreignObject"}) {
        EXPECT_EQ(svg.find(external), std::string::npos) << external;
    }
}

// A full RCP track (49152 event bytes): notes of varied steps and gates with
// a MEASURE_END after every measure_length - 1 notes, or none at all.
Bytes full_track(unsigned seed, std::size_t measure_length) {
    Bytes events;
    const std::size_t count = MAX_EVENT_BYTES / EVENT_SIZE;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const auto step = static_cast<std::uint8_t>((i * 7 + seed) % 5 == 0 ? 0 : 12 + (i * 11 + seed) % 60);
        const Bytes event = measure_length != 0 && i % measure_length == measure_length - 1
                                ? songs::measure_end()
                                : songs::note(static_cast<std::uint8_t>(30 + (i * 13 + seed) % 60), step,
                                              static_cast<std::uint8_t>(step + 4),
                                              static_cast<std::uint8_t>(20 + (i * 17) % 100));
        events.insert(events.end(), event.begin(), event.end());
    }
    const Bytes end = songs::track_end();
    events.insert(events.end(), end.begin(), end.end());
    return events;
}

TEST(DiffPicture, StaysUnderFourMegabytesForTheLargestSongs) {
    TempDir dir;
    constexpr std::size_t LIMIT = 4'000'000;
    for (const std::size_t measure_length : {std::size_t{16}, std::size_t{0}}) {
        SCOPED_TRACE(measure_length == 0 ? "no measure ends" : "16 events a measure");
        songs::SongPlan plan;
        plan.track_count_byte = 36;
        for (unsigned t = 0; t < 36; ++t) {
            plan.tracks.push_back({static_cast<std::uint8_t>(t % 16), full_track(t, measure_length), std::nullopt, ""});
        }
        fluctuated(songs::make_song(plan), {"/V10", "/S5", "ALL"});
        ASSERT_EQ(run_diff({"--svg", "big.svg", "song.bin", "out.bin"}), 1);
        const std::string svg = read_text("big.svg");
        EXPECT_LT(svg.size(), LIMIT);
        EXPECT_NO_THROW(testing::parse_xml(svg));
        if (measure_length == 0) {
            EXPECT_NE(svg.find("最初の 300 ノートまで表示"), std::string::npos) << "the view says it was cut";
        }
    }
    // A G36 song of 40 long tracks, changed in all of them (swaygen changes
    // only the first 36; the last four are changed here by hand).
    songs::SongPlan g36;
    g36.track_count_byte = 40;
    for (unsigned t = 0; t < 40; ++t) {
        g36.tracks.push_back({static_cast<std::uint8_t>(t % 16), full_track(t, t % 2 == 0 ? 16 : 0), std::nullopt, ""});
    }
    g36 = songs::as_g36(g36, 300);
    const Bytes song = songs::make_song(g36);
    Bytes changed = fluctuated(song, {"/V20", "/S500", "ALL"});
    const testing::ReadSong read = testing::read_song(song);
    for (unsigned t = 36; t < 40; ++t) {
        changed.at(read.tracks[t].offset + 46 + 1) ^= 1;  // the first note's velocity
    }
    songs::write_file("out.bin", changed);
    ASSERT_EQ(run_diff({"--svg", "g36.svg", "song.bin", "out.bin"}), 1);
    const std::string svg = read_text("g36.svg");
    EXPECT_LT(svg.size(), LIMIT);
    EXPECT_NO_THROW(testing::parse_xml(svg));
    EXPECT_NE(svg.find("ほかに 4 トラックに変更があります"), std::string::npos);
}

TEST(DiffPicture, IsWrittenWholeOrNotAtAll) {
    TempDir dir;
    const Bytes song = songs::make_song(measured_song(SongFormat::rcp));
    fluctuated(song, {"/V10", "ALL"});
    songs::write_file("kept.svg", {'o', 'l', 'd'});
    std::string err;
    EXPECT_EQ(run_diff({"--svg", "no-such-folder/p.svg", "song.bin", "out.bin"}, &err), 2);
    EXPECT_EQ(err, "swaygen-diff: ファイル書き込みに失敗しました：no-such-folder/p.svg\n");
    fs::create_directory("folder.svg");
    EXPECT_EQ(run_diff({"--svg", "folder.svg", "song.bin", "out.bin"}, &err), 2) << "a folder is not replaced";
    EXPECT_TRUE(fs::is_directory("folder.svg"));
    EXPECT_EQ(run_diff({"--svg", "kept.svg", "song.bin", "out.bin"}), 1);
    EXPECT_NO_THROW(testing::parse_xml(read_text("kept.svg"))) << "an old file is replaced by the whole picture";
    // A name as long as a folder entry may be: made, then replaced.
    const std::string long_name = std::string(250, 'p') + ".svg";
    for (const char* time : {"new", "replaced"}) {
        SCOPED_TRACE(time);
        EXPECT_EQ(run_diff({"--svg", long_name, "song.bin", "out.bin"}, &err), 1) << err;
        EXPECT_TRUE(read_text(long_name) == read_text("kept.svg"));
    }
    // Only the songs, the picture and the folder: no temporary file is left.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.svg", "kept.svg", "out.bin", long_name, "song.bin"}));
}

// An old picture keeps what the user set on it: a read-only one is refused
// (also where permissions do not bind the user) and kept; one of several
// names is written into for all of them; a replaced one keeps its mode.
TEST(DiffPicture, AnOldPictureKeepsWhatTheUserSetOnIt) {
    TempDir dir;
    fluctuated(songs::make_song(measured_song(SongFormat::rcp)), {"/V10", "ALL"});
    ASSERT_EQ(run_diff({"--svg", "new.svg", "song.bin", "out.bin"}), 1);
    const std::string picture = read_text("new.svg");
    songs::write_file("old.svg", {'o', 'l', 'd'});
    const auto no_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions("old.svg", no_write, fs::perm_options::remove);
    std::string err;
    EXPECT_EQ(run_diff({"--svg", "old.svg", "song.bin", "out.bin"}, &err), 2);
    EXPECT_EQ(err, "swaygen-diff: ファイル書き込みに失敗しました：old.svg\n");
    EXPECT_EQ(read_text("old.svg"), "old");
    fs::permissions("old.svg", fs::perms::owner_write, fs::perm_options::add);
    std::error_code no_links;
    fs::create_hard_link("old.svg", "other.svg", no_links);
    EXPECT_EQ(run_diff({"--svg", "old.svg", "song.bin", "out.bin"}, &err), 1) << err;
    EXPECT_TRUE(read_text("old.svg") == picture);
    EXPECT_TRUE(no_links || read_text("other.svg") == picture) << "the other name names the picture";
#ifndef _WIN32
    ASSERT_EQ(::chmod("new.svg", 0640), 0);
    EXPECT_EQ(run_diff({"--svg", "new.svg", "song.bin", "out.bin"}, &err), 1) << err;
    struct stat status {};
    ASSERT_EQ(::stat("new.svg", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
#endif
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), no_links ? 4u : 5u) << "no temporary file is left";
}

TEST(DiffPicture, ADashWritesItToStandardOutputAlone) {
    TempDir dir;
    const Bytes song = songs::make_song(measured_song(SongFormat::rcp));
    fluctuated(song, {"/V10", "/S5", "ALL"});
    ASSERT_EQ(run_diff({"--svg", "file.svg", "song.bin", "out.bin"}), 1);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--svg", "-", "song.bin", "out.bin"},
          std::vector<std::string>{"--tsv", "--svg=-", "song.bin", "out.bin"}}) {
        SCOPED_TRACE(args[1]);
        const testing::DiffResult result = testing::diff_in_process(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.out == read_text("file.svg")) << "the picture and nothing else";
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(fs::exists("-"));
    }
}

#ifndef _WIN32
// A FIFO read while the picture is written to it; its reader stops once the
// picture has ended, or nothing is left to read after the run.
std::string read_fifo_during(const char* name, const std::function<void()>& run) {
    const int fd = ::open(name, O_RDWR | O_NONBLOCK);  // a reader that never blocks the writer's open
    std::string read;
    std::atomic<bool> over = false;
    std::thread reader([&] {
        char buffer[4096];
        while (!read.ends_with("</svg>\n")) {
            const bool last_look = over;
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 50) > 0) {
                const ssize_t count = ::read(fd, buffer, sizeof buffer);
                read.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
            } else if (last_look) {
                break;
            }
        }
    });
    run();
    over = true;
    reader.join();
    ::close(fd);
    return read;
}

TEST(DiffPicture, WhatIsNotARegularFileIsWrittenInPlaceAndNeverReplaced) {
    TempDir dir;
    const Bytes song = songs::make_song(measured_song(SongFormat::rcp));
    fluctuated(song, {"/V10", "/S5", "ALL"});
    ASSERT_EQ(run_diff({"--svg", "file.svg", "song.bin", "out.bin"}), 1);
    const std::string picture = read_text("file.svg");

    ASSERT_EQ(::mkfifo("fifo.svg", 0600), 0);
    const std::string through_fifo =
        read_fifo_during("fifo.svg", [] { EXPECT_EQ(run_diff({"--svg", "fifo.svg", "song.bin", "out.bin"}), 1); });
    EXPECT_TRUE(fs::is_fifo("fifo.svg"));
    EXPECT_TRUE(through_fifo == picture) << through_fifo.size() << " bytes came through";

    // A device of its own (the null device's numbers), where the tests may make one.
    if (::mknod("null.svg", S_IFCHR | 0600, makedev(1, 3)) == 0) {
        EXPECT_EQ(run_diff({"--svg", "null.svg", "song.bin", "out.bin"}), 1);
        EXPECT_TRUE(fs::is_character_file("null.svg"));
    }

    // Links: the file they lead to is replaced, or made; the links stay.
    fs::create_directory("sub");
    songs::write_file("sub/old.svg", {'o', 'l', 'd'});
    fs::create_symlink("sub/old.svg", "link.svg");
    fs::create_symlink("sub/new.svg", "dangling.svg");
    for (const char* link : {"link.svg", "dangling.svg"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(run_diff({"--svg", link, "song.bin", "out.bin"}), 1);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(read_text(link) == picture);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("sub")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.svg", "old.svg"})) << "no temporary file is left";
}
#endif

TEST(DiffPicture, IsNeverWrittenOverEitherSong) {
    TempDir dir;
    const Bytes song = songs::make_song(measured_song(SongFormat::rcp));
    const Bytes changed = fluctuated(song, {"/V10", "ALL"});
    fs::create_directory("sub");
    std::vector<std::string> names = {"song.bin", "out.bin", "./out.bin", "sub/../song.bin", "OUT.BIN"};
    std::error_code no_links;  // mingw's library has no symbolic links
    fs::create_symlink("out.bin", "link.svg", no_links);
    if (!no_links) {
        names.push_back("link.svg");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string err;
        EXPECT_EQ(run_diff({"--svg", name, "song.bin", "out.bin"}, &err), 2);
        EXPECT_EQ(err, "swaygen-diff: 図のファイルと曲のファイルは同一に出来ません：" + name + "\n");
        EXPECT_EQ(songs::read_file("song.bin"), song);
        EXPECT_EQ(songs::read_file("out.bin"), changed);
    }
    EXPECT_TRUE(no_links || fs::is_symlink("link.svg"));
}

TEST(DiffPicture, NamesAreEscapedAndShownAsUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"a&b<c>\"d'e", "a&amp;b&lt;c&gt;&quot;d&apos;e"},
        {"曲.rcp\t🎵", "曲.rcp\t🎵"},                      // UTF-8 of 3 and 4 bytes, a tab
        {"\x83\x67.rcp", "\xEF\xBF\xBDg.rcp"},            // Shift_JIS: a lead byte alone
        {"\xE3\x41\x42", "\xEF\xBF\xBD" "AB"},             // a broken continuation
        {"\xF0\x9F", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // cut short at the end
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // an overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"a\x01\x1F" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},  // control characters
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBC"},  // U+FFFE, U+FFFF; U+FFFD, U+FFFC kept
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(view::xml_text(name), shown) << name;
    }
}

TEST(DiffPicture, AViewOfMeasuresWithoutNotesSaysSo) {
    TempDir dir;
    fluctuated(songs::make_song(measured_song(SongFormat::rcp)), {"/V10", "ALL"});
    ASSERT_EQ(run_diff({"--measures", "30-40", "--svg", "p.svg", "song.bin", "out.bin"}), 1);
    const std::string svg = read_text("p.svg");
    std::vector<XmlElement> elements;
    ASSERT_NO_THROW(elements = testing::parse_xml(svg));
    EXPECT_TRUE(drawn_changed_notes(elements).empty());
    std::size_t said = 0;
    for (std::size_t at = svg.find("この小節の範囲にノートはありません"); at != std::string::npos;
         at = svg.find("この小節の範囲にノートはありません", at + 1)) {
        ++said;
    }
    EXPECT_EQ(said, 4u) << "in each changed track's view";
}

// Where a text of the picture stands across, in pixels, drawn as wide as it
// may be: 0.6 em for an ASCII character, 1 em for any other, or its
// textLength.
struct TextBox {
    double start = 0;
    double end = 0;
};

TextBox text_box(const XmlElement& text) {
    const auto attribute = [&](const char* name) {
        const auto found = text.attributes.find(name);
        return found == text.attributes.end() ? std::string() : found->second;
    };
    const std::string css = attribute("class");
    const double font = css == "l" ? 10 : css == "t" ? 18 : 12;
    double width = 0;
    for (const char c : text.text) {
        const auto byte = static_cast<unsigned char>(c);
        width += byte < 0x80 ? 0.6 * font : (byte & 0xC0) == 0xC0 ? font : 0;
    }
    if (!attribute("textLength").empty()) {
        width = std::stod(attribute("textLength"));
    }
    const double x = std::stod(attribute("x"));
    const std::string anchor = attribute("text-anchor");
    const double start = anchor == "end" ? x - width : anchor == "middle" ? x - width / 2 : x;
    return {start, start + width};
}

// Every text inside the drawing, the plots' captions in the left margin out
// of the plots,
// and the measure labels of each row apart: the rows found, and their labels.
std::size_t check_labels(const std::vector<XmlElement>& elements) {
    constexpr double WIDTH = 1200;
    constexpr double PLOTS = 84;  // where the plots start
    std::map<int, std::vector<TextBox>> rows;
    for (const XmlElement& element : elements) {
        if (element.name != "text") {
            continue;
        }
        const TextBox box = text_box(element);
        EXPECT_GE(box.start, 0) << element.text;
        EXPECT_LE(box.end, WIDTH) << element.text;
        if (box.start < PLOTS && element.attributes.count("class") != 0 && element.attributes.at("class") == "l") {
            EXPECT_LE(box.end, PLOTS) << "into the plots: " << element.text;
        }
        const XmlElement& group = elements[static_cast<std::size_t>(element.parent)];
        const auto id = group.attributes.find("id");
        if (id != group.attributes.end() && id->second.find("-measures-") != std::string::npos) {
            rows[element.parent].push_back(box);
        }
    }
    std::size_t labels = 0;
    for (auto& [group, boxes] : rows) {
        std::sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) { return a.start < b.start; });
        for (std::size_t i = 0; i + 1 < boxes.size(); ++i) {
            EXPECT_LE(boxes[i].end, boxes[i + 1].start)
                << "labels overlap in " << elements[static_cast<std::size_t>(group)].attributes.at("id");
        }
        labels += boxes.size();
    }
    EXPECT_FALSE(rows.empty());
    return labels;
}

TEST(DiffPicture, LabelsNeverOverlapOrLeaveTheDrawing) {
    TempDir dir;
    // An RCP track of many measures that take no time as stored (SAME_MEASURE
    // repeats), most of them at its end, at the right edge of the overview.
    Bytes rcp;
    for (int measure = 0; measure < 40; ++measure) {
        rcp = songs::join({rcp, songs::note(60, 48, 40, 90), songs::note(64, 48, 40, 90), songs::measure_end()});
        for (int repeat = 0; repeat < 100; ++repeat) {
            rcp = songs::join({rcp, songs::same_measure()});
        }
    }
    for (int repeat = 0; repeat < 8000; ++repeat) {
        rcp = songs::join({rcp, songs::same_measure()});
    }
    songs::SongPlan short_measures;
    short_measures.track_count_byte = 1;
    short_measures.tracks.push_back({0, songs::join({rcp, songs::track_end()}), std::nullopt, ""});
    // A long G36 track: 150000 measures of a note each.
    Bytes g36;
    g36.reserve(150000 * 12 + 6);
    for (int measure = 0; measure < 150000; ++measure) {
        const Bytes bar = songs::join({songs::g36::note(60, 480, 400, 90), songs::g36::measure_end()});
        g36.insert(g36.end(), bar.begin(), bar.end());
    }
    songs::SongPlan long_track;
    long_track.format = SongFormat::g36;
    long_track.track_count_byte = 1;
    long_track.tracks.push_back({0, songs::join({g36, songs::g36::track_end()}), std::nullopt, ""});
    // A G36 track of 20 measures with notes, each repeated a thousand times,
    // then a hundred thousand repeats at its end, where a long label stands.
    Bytes repeats;
    for (int measure = 0; measure < 20; ++measure) {
        repeats = songs::join({repeats, songs::g36::note(60, 480, 400, 90), songs::g36::measure_end()});
        for (int repeat = 0; repeat < 1000; ++repeat) {
            repeats = songs::join({repeats, songs::g36::same_measure()});
        }
    }
    for (int repeat = 0; repeat < 100000; ++repeat) {
        const Bytes same = songs::g36::same_measure();
        repeats.insert(repeats.end(), same.begin(), same.end());
    }
    songs::SongPlan repeated = long_track;
    repeated.tracks[0].events = songs::join({repeats, songs::g36::track_end()});
    struct Case {
        const char* what;
        const songs::SongPlan& song;
        std::size_t first_note;  // its velocity byte is changed
        const char* measures;
    } const cases[] = {
        {"short stored measures", short_measures, 1414 + 44 + 3, "1-8"},
        {"a long G36 track", long_track, 3224 + 46 + 1, "1-8"},
        {"repeats at the end of a G36 track", repeated, 3224 + 46 + 1, "1-8"},
        {"the last measures of a long G36 track", long_track, 3224 + 46 + 1, "149900-150000"},
        {"measures beyond the song", long_track, 3224 + 46 + 1, "2147483600-2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes song = songs::make_song(c.song);
        Bytes changed = song;
        changed.at(c.first_note) ^= 1;
        songs::write_file("song.bin", song);
        songs::write_file("out.bin", changed);
        ASSERT_EQ(run_diff({"--measures", c.measures, "--svg", "p.svg", "song.bin", "out.bin"}), 1);
        const std::string svg = read_text("p.svg");
        std::vector<XmlElement> elements;
        ASSERT_NO_THROW(elements = testing::parse_xml(svg));
        EXPECT_GE(check_labels(elements), 8u) << "the overview is labelled";
    }
    // The view of the last measures: more than 64 of them, their notes all drawn.
    const std::string svg = read_text("p.svg");
    EXPECT_EQ(svg.find("小節線は最初の 64 小節まで表示"), std::string::npos) << "measures beyond the song";
    ASSERT_EQ(run_diff({"--measures", "149900-150000", "--svg", "p.svg", "song.bin", "out.bin"}), 1);
    EXPECT_NE(read_text("p.svg").find("小節線は最初の 64 小節まで表示"), std::string::npos);
}

TEST(DiffPicture, MeasureMarksThinOutByPowersOfTwo) {
    view::LaneCollector collector(1, {1, 8}, std::uint64_t{1000} * 192);
    for (std::int64_t measure = 2; measure <= 1000; ++measure) {
        collector.measure(measure, static_cast<std::uint64_t>(measure - 1) * 192);
    }
    const view::Lane lane = collector.take();
    ASSERT_EQ(lane.mark_every, 4) << "256 marks at most";
    ASSERT_EQ(lane.measure_marks.size(), 250u);
    for (std::size_t i = 0; i < lane.measure_marks.size(); ++i) {
        EXPECT_EQ(lane.measure_marks[i], i * 4 * 192) << "the mark of measure " << 1 + 4 * i;
    }
}

TEST(DiffPicture, WiderBinsMergeTheirNotesAndDrift) {
    // Notes at ticks 0, 1 and 5 in bins of one tick; in bins of four ticks
    // the first two share a bin, the third has one of its own. The second
    // note's step grows from 1 to 3, so the third stands at tick 7.
    view::LaneCollector collector(1, {1, 8}, std::uint64_t{8});
    const auto note = [](std::uint64_t time, std::uint64_t changed_time, std::uint32_t changed_step,
                         std::uint8_t changed_velocity) {
        view::NotePair pair;
        pair.original_time = time;
        pair.changed_time = changed_time;
        pair.original_step = 1;
        pair.changed_step = changed_step;
        pair.original_velocity = 60;
        pair.changed_velocity = changed_velocity;
        return pair;
    };
    collector.note(note(0, 0, 1, 64));
    collector.note(note(1, 1, 3, 60));
    collector.note(note(5, 7, 1, 50));
    const view::Lane lane = collector.take();
    ASSERT_EQ(lane.bin_shift, 0u);
    const std::vector<view::OverviewBin> bins = view::bins_at_shift(lane, 2);
    ASSERT_EQ(bins.size(), 3u);
    EXPECT_EQ(bins[0].notes, 2u);
    EXPECT_EQ(bins[0].changed, 2u);
    EXPECT_EQ(bins[0].velocity_changed, 1u);
    EXPECT_EQ(bins[0].velocity_sum, 4);
    EXPECT_EQ(bins[0].drift_low, 0);
    EXPECT_EQ(bins[0].drift_high, 2);
    EXPECT_EQ(bins[0].drift_last, 2);
    EXPECT_EQ(bins[1].notes, 1u);
    EXPECT_EQ(bins[1].velocity_sum, -10);
    EXPECT_EQ(bins[1].drift_last, 2);
    EXPECT_EQ(bins[2].notes, 0u) << "the bin of the track's end";
}

}  // namespace
}  // namespace swaygen
