// The table of what changed between a song and its changed copy: per track,
// how many notes there are, how many had their velocity, step or gate
// changed, by how much the velocity moved, and how far the timing drifted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/pair_walk.h"

namespace swaygen::view {

struct TrackFigures {
    unsigned track = 0;  // from 1
    std::uint64_t notes = 0;
    std::uint64_t velocity_changed = 0;
    // Over the notes whose velocity changed: changed minus original.
    std::int32_t velocity_min = 0;
    std::int32_t velocity_max = 0;
    std::int64_t velocity_sum = 0;
    std::uint64_t steps_changed = 0;
    std::uint64_t gates_changed = 0;
    // The drift of the largest magnitude after any event, with its sign; the
    // first such value where two are as large.
    std::int64_t drift_max = 0;
    std::int64_t drift_end = 0;
};

inline std::int64_t magnitude(std::int64_t value) {
    return value < 0 ? -value : value;
}

// Keeps the drift of the larger magnitude; of two as large, the one kept.
inline void keep_larger_drift(std::int64_t& kept, std::int64_t drift) {
    if (magnitude(drift) > magnitude(kept)) {
        kept = drift;
    }
}

// Counts one note into its track's figures (inline: it runs for every note
// of both songs).
inline void count_note(TrackFigures& figures, const NotePair& note) {
    ++figures.notes;
    if (note.changed_velocity != note.original_velocity) {
        const std::int32_t change = note.changed_velocity - note.original_velocity;
        const bool first = figures.velocity_changed == 0;
        figures.velocity_min = first || change < figures.velocity_min ? change : figures.velocity_min;
        figures.velocity_max = first || change > figures.velocity_max ? change : figures.velocity_max;
        figures.velocity_sum += change;
        ++figures.velocity_changed;
    }
    figures.steps_changed += note.changed_step != note.original_step ? 1u : 0u;
    figures.gates_changed += note.changed_gate != note.original_gate ? 1u : 0u;
    // Only a note's step can differ, so the drift moves at notes alone.
    figures.drift_end = note.drift_after();
    keep_larger_drift(figures.drift_max, figures.drift_end);
}

// Whether any note of the track changed.
bool any_change(const TrackFigures& figures);

struct SongFigures {
    std::vector<TrackFigures> tracks;  // the tracks that have notes, in file order
    TrackFigures total;                // summed; drift_max is the largest of the tracks'; no drift_end
};

// Adds a track's figures to the song's: a row where the track has notes, and
// the total.
void add_track(SongFigures& song, const TrackFigures& track);

// The mean velocity change, sum / count, with two decimals, rounded half away
// from zero (never "-0.00").
std::string mean_text(std::int64_t sum, std::uint64_t count);

// The mean as mean_text gives it, with "+" before a mean above 0 ("+4.75",
// "0.00", "-1.50"), for the table and the picture.
std::string signed_mean_text(std::int64_t sum, std::uint64_t count);

// A whole number with its sign, "+" for a positive one ("+3", "0", "-2").
std::string signed_text(std::int64_t value);

// Tab-separated values: a header row, a row per track and the row "all".
std::string tsv(const SongFigures& song);

}  // namespace swaygen::view
