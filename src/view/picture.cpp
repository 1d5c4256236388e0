/*
 * Condenses each walked track into a lane of bounded size and collects the changed lanes for
 * drawing. The collector sizes its bins from the track's length, then takes notes and measure
 * starts in time order, and end closes the lane once the final times are known. Only then can
 * add_lane use the lane's length and extremes to widen the scales that the lanes share. Since
 * those are settled after the last track, bins_at_shift later brings a lane's finer bins to the
 * common width.
 */
#include "view/picture.h"

#include <algorithm>
#include <utility>

namespace swaygen::view {

namespace {

// left must be the earlier bin, as drift_last comes from the right one. An empty bin's drifts are
// only initial zeros and must not enter the minimum or maximum; if both are empty, the zeros stay.
OverviewBin merged(const OverviewBin& left, const OverviewBin& right) {
    OverviewBin bin;
    bin.notes = left.notes + right.notes;
    bin.changed = left.changed + right.changed;
    bin.velocity_changed = left.velocity_changed + right.velocity_changed;
    bin.velocity_sum = left.velocity_sum + right.velocity_sum;
    if (left.notes != 0 && right.notes != 0) {
        bin.drift_low = std::min(left.drift_low, right.drift_low);
        bin.drift_high = std::max(left.drift_high, right.drift_high);
        bin.drift_last = right.drift_last;
    } else {
        const OverviewBin& only = left.notes != 0 ? left : right;
        bin.drift_low = only.drift_low;
        bin.drift_high = only.drift_high;
        bin.drift_last = only.drift_last;
    }
    return bin;
}

// Bins of twice the ticks: each the merge of two neighbours.
std::vector<OverviewBin> halved(const std::vector<OverviewBin>& bins) {
    // Rounded up so that an odd last bin survives: five bins give three, the last copied unmerged.
    std::vector<OverviewBin> out((bins.size() + 1) / 2);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        out[i / 2] = i % 2 == 0 ? bins[i] : merged(out[i / 2], bins[i]);
    }
    return out;
}

bool changed(const NotePair& note) {
    return note.changed_velocity != note.original_velocity || note.changed_step != note.original_step ||
           note.changed_gate != note.original_gate;
}

}  // namespace

LaneCollector::LaneCollector(unsigned track, MeasureRange detail_measures, std::optional<std::uint64_t> length)
    : picture_(length.has_value()) {
    lane_.figures.track = track;
    lane_.detail_measures = detail_measures;
    // The walk reports no start for measure 1, so a view that includes it counts as reached from
    // the outset, with detail_start left at 0.
    lane_.detail_reached = detail_measures.first <= 1 && detail_measures.last >= 1;
    if (length) {
        lane_.bin_shift = shift_for(*length);
        // One bin more, because a note can stand exactly at the length when the steps from it on
        // are 0. A length of 1000 gives shift 2 and 250 + 1 bins.
        lane_.bins.resize(static_cast<std::size_t>(*length >> lane_.bin_shift) + 1);
    }
}

void LaneCollector::note(const NotePair& note) {
    // Comes first: it sets the drift_end read below, and the figures are needed even without a
    // picture.
    count_note(lane_.figures, note);
    if (!picture_) {
        return;
    }
    const std::int64_t drift = lane_.figures.drift_end;  // after this note
    const std::int32_t velocity_change = note.changed_velocity - note.original_velocity;
    const bool moved = changed(note);
    // No note stands after the track's length.
    OverviewBin& bin = lane_.bins[static_cast<std::size_t>(note.original_time >> lane_.bin_shift)];
    // The bin's first note sets both extremes, so notes may only be incremented after these tests.
    bin.drift_low = bin.notes == 0 || drift < bin.drift_low ? drift : bin.drift_low;
    bin.drift_high = bin.notes == 0 || drift > bin.drift_high ? drift : bin.drift_high;
    bin.drift_last = drift;
    ++bin.notes;
    bin.changed += moved ? 1u : 0u;
    bin.velocity_changed += velocity_change != 0 ? 1u : 0u;
    bin.velocity_sum += velocity_change;
    // Strict comparisons keep the earliest point of an extreme. The high never falls below 0 nor
    // the low rises above it, so one drift cannot pass both.
    if (drift > lane_.drift_high.drift) {
        lane_.drift_high = DriftPoint{drift, note.original_time, note.measure};
    } else if (drift < lane_.drift_low.drift) {
        lane_.drift_low = DriftPoint{drift, note.original_time, note.measure};
    }
    if (note.measure >= lane_.detail_measures.first && note.measure <= lane_.detail_measures.last) {
        keep_detail(note, velocity_change, moved);
    }
}

void LaneCollector::keep_detail(const NotePair& note, std::int32_t velocity_change, bool moved) {
    // Exactly MAX_DETAIL_NOTES notes are not a cut; the next one sets the flag.
    if (lane_.detail.size() == MAX_DETAIL_NOTES) {
        lane_.detail_cut = true;
        return;
    }
    lane_.detail.push_back(DetailNote{note.original_time, note.changed_time, note.original_gate, note.changed_gate,
                                      velocity_change, note.key, moved});
}

void LaneCollector::measure(std::int64_t number, std::uint64_t time) {
    lane_.measures = number;
    if (!picture_) {
        return;
    }
    mark_measure(number, time);
    // The first measure's start goes to detail_start instead, so a view of 1 to 8 lists the seven
    // starts of measures 2 to 8.
    if (number > lane_.detail_measures.first && number <= lane_.detail_measures.last) {
        if (lane_.detail_measure_starts.size() < MAX_DETAIL_MEASURES) {
            lane_.detail_measure_starts.push_back(time);
        } else if (!lane_.detail_lines_cut) {
            lane_.detail_lines_cut = true;
            lane_.detail_lines_cut_at = time;
        }
    }
    if (number == lane_.detail_measures.first) {
        lane_.detail_reached = true;
        lane_.detail_start = time;
    } else if (number == lane_.detail_measures.last + 1 && lane_.detail_reached) {
        lane_.detail_end = time;
    }
}

// Entry i of measure_marks belongs to measure 1 + i * mark_every; thinning the marks and doubling
// mark_every must go together to keep this true.
void LaneCollector::mark_measure(std::int64_t number, std::uint64_t time) {
    if ((number - 1) % lane_.mark_every != 0) {
        return;
    }
    // With 256 marks for measures 1 to 256, measure 257 leaves 1, 3, ... 255, doubles the distance
    // to 2 and is then added itself.
    if (lane_.measure_marks.size() == MAX_MEASURE_MARKS) {
        // Every other mark goes: those of measures 1 + k, 1 + 3k, ... The
        // mark that comes next, of measure 1 + MAX_MEASURE_MARKS k, stays.
        std::vector<std::uint64_t> kept;
        for (std::size_t i = 0; i < lane_.measure_marks.size(); i += 2) {
            kept.push_back(lane_.measure_marks[i]);
        }
        lane_.measure_marks = std::move(kept);
        lane_.mark_every *= 2;
    }
    lane_.measure_marks.push_back(time);
}

void LaneCollector::end(const TrackTimes& times) {
    lane_.length = std::max(times.original, times.changed);
    // No measure after the view's last has started, so the view ends with the track, in original
    // time like its other bounds.
    if (lane_.detail_reached && lane_.measures <= lane_.detail_measures.last) {
        lane_.detail_end = times.original;
    }
}

void add_lane(SongPicture& picture, Lane lane) {
    // Taken before the returns below, so unchanged tracks and those left out still count towards
    // the song's length.
    picture.length = std::max(picture.length, lane.length);
    if (!any_change(lane.figures)) {
        return;
    }
    if (picture.lanes.size() == MAX_LANES) {
        ++picture.lanes_left_out;
        return;
    }
    const TrackFigures& figures = lane.figures;
    if (figures.velocity_changed != 0) {
        picture.velocity_scale =
            std::max({picture.velocity_scale, figures.velocity_max, static_cast<std::int32_t>(-figures.velocity_min)});
    }
    // drift_high is never negative, so only the low needs its magnitude.
    picture.drift_scale = std::max({picture.drift_scale, lane.drift_high.drift, magnitude(lane.drift_low.drift)});
    // figures refers into lane, so the move has to come last.
    picture.lanes.push_back(std::move(lane));
}

std::vector<OverviewBin> bins_at_shift(const Lane& lane, unsigned shift) {
    std::vector<OverviewBin> bins = lane.bins;
    // Bin i starts at tick i << s, so merging bins 2i and 2i + 1 lands exactly on the next shift's
    // bounds. A shift below the lane's returns the bins as they are.
    for (unsigned s = lane.bin_shift; s < shift; ++s) {
        bins = halved(bins);
    }
    return bins;
}

unsigned shift_for(std::uint64_t length) {
    unsigned shift = 0;
    // Stops at 399 or less, which leaves room for the collector's extra bin: 399 ticks keep shift
    // 0, 400 need shift 1.
    while ((length >> shift) >= OVERVIEW_BINS) {
        ++shift;
    }
    return shift;
}

}  // namespace swaygen::view
