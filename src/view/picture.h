// What the picture of the changes shows of each changed track, gathered while
// the tracks are walked, in a size that does not grow with the track: an
// overview of the whole track in at most OVERVIEW_BINS bins of a power-of-two
// number of ticks each (two neighbours merge when the track outgrows them),
// the drift's extremes, and the notes of the chosen measures for the detailed
// view, at most MAX_DETAIL_NOTES of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "view/figures.h"
#include "view/pair_walk.h"

namespace swaygen::view {

inline constexpr std::size_t OVERVIEW_BINS = 400;
inline constexpr std::size_t MAX_DETAIL_NOTES = 300;
// Measure marks kept for the overview: every mark_every-th measure, a power
// of two that doubles when more would be kept.
inline constexpr std::size_t MAX_MEASURE_MARKS = 256;
// Measure lines kept for the detailed view.
inline constexpr std::size_t MAX_DETAIL_MEASURES = 64;
// Tracks drawn; the picture names how many more changed.
inline constexpr std::size_t MAX_LANES = 36;

// The measures of the detailed view, both included, counted from 1.
struct MeasureRange {
    std::int64_t first = 1;
    std::int64_t last = 8;
};

struct OverviewBin {
    std::uint32_t notes = 0;
    std::uint32_t changed = 0;  // notes with any change
    std::uint32_t velocity_changed = 0;
    std::int64_t velocity_sum = 0;
    // The drift after the bin's notes: lowest, highest and last.
    std::int64_t drift_low = 0;
    std::int64_t drift_high = 0;
    std::int64_t drift_last = 0;
};

// A note of the detailed view, at its original and its changed time.
struct DetailNote {
    std::uint64_t original_time = 0;
    std::uint64_t changed_time = 0;
    std::uint32_t original_gate = 0;
    std::uint32_t changed_gate = 0;
    std::int32_t velocity_change = 0;
    std::uint8_t key = 0;
    bool changed = false;
};

// A drift extreme: its value and where it was reached.
struct DriftPoint {
    std::int64_t drift = 0;
    std::uint64_t time = 0;
    std::int64_t measure = 1;
};

struct Lane {
    TrackFigures figures;
    std::uint64_t length = 0;  // the track's ticks, the longer of both tracks
    unsigned bin_shift = 0;    // a bin holds 2^bin_shift ticks
    std::vector<OverviewBin> bins;
    std::int64_t measures = 1;  // the number of the last measure
    // The start times of measures 1, 1 + mark_every, 1 + 2 mark_every, ...
    std::vector<std::uint64_t> measure_marks{0};
    std::int64_t mark_every = 1;
    DriftPoint drift_high;  // the highest drift (0 when it never rose)
    DriftPoint drift_low;   // the lowest (0 when it never fell)
    // The detailed view: the time at which its first measure starts (when
    // the track reaches it) and at which the measure after its last does.
    MeasureRange detail_measures;
    bool detail_reached = false;
    std::uint64_t detail_start = 0;
    std::uint64_t detail_end = 0;
    // The start times of the measures after the view's first, within it, up
    // to MAX_DETAIL_MEASURES of them; where more were left out, the time of
    // the first of those.
    std::vector<std::uint64_t> detail_measure_starts;
    bool detail_lines_cut = false;
    std::uint64_t detail_lines_cut_at = 0;
    std::vector<DetailNote> detail;
    bool detail_cut = false;  // more notes fell in the measures than are kept
};

// Gathers one track's lane while the pair walk runs (its observer). The
// original track's length, in ticks, is known before its walk (the sum of its
// steps as read), so its bins are made wide enough for every note from the
// start; without it (no picture), the collector counts the figures alone.
class LaneCollector {
public:
    LaneCollector(unsigned track, MeasureRange detail_measures, std::optional<std::uint64_t> length);
    void note(const NotePair& note);
    void measure(std::int64_t number, std::uint64_t time);
    void end(const TrackTimes& times);
    const TrackFigures& figures() const { return lane_.figures; }
    Lane take() { return std::move(lane_); }

private:
    void keep_detail(const NotePair& note, std::int32_t velocity_change, bool moved);
    void mark_measure(std::int64_t number, std::uint64_t time);

    Lane lane_;
    bool picture_;
};

struct SongPicture {
    std::vector<Lane> lanes;       // the changed tracks, up to MAX_LANES of them
    std::size_t lanes_left_out = 0;  // changed tracks after those
    std::uint64_t length = 0;      // the longest track's ticks
    std::int32_t velocity_scale = 1;  // the largest velocity change's magnitude, at least 1
    std::int64_t drift_scale = 1;     // the largest drift's magnitude, at least 1
};

// Adds a walked track's lane where it has changes.
void add_lane(SongPicture& picture, Lane lane);

// The bins of a lane in bins of 2^shift ticks (shift at least the lane's).
std::vector<OverviewBin> bins_at_shift(const Lane& lane, unsigned shift);

// The smallest shift at which length ticks fit in OVERVIEW_BINS bins.
unsigned shift_for(std::uint64_t length);

}  // namespace swaygen::view
