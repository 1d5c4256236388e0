/*
 * Sums the tracks' figures into the song's totals and writes them out as text. add_track takes a
 * track's figures once its walk is done; tsv then prints the rows and totals gathered so far.
 * Means are formatted in integers alone, and both the table's mean cell and signed_mean_text build
 * on mean_text, so they round alike.
 */
#include "view/figures.h"

#include <charconv>
#include <cstdlib>

namespace swaygen::view {

namespace {

// Without a velocity change the three cells are empty but keep their two tabs, so later columns
// stay in place, and mean_text is not asked to divide by 0.
std::string velocity_cells(const TrackFigures& figures) {
    if (figures.velocity_changed == 0) {
        return "\t\t";
    }
    return std::to_string(figures.velocity_min) + "\t" + mean_text(figures.velocity_sum, figures.velocity_changed) +
           "\t" + std::to_string(figures.velocity_max);
}

std::string tsv_row(const std::string& track, const TrackFigures& figures, const std::string& drift_end) {
    return track + "\t" + std::to_string(figures.notes) + "\t" + std::to_string(figures.velocity_changed) + "\t" +
           velocity_cells(figures) + "\t" + std::to_string(figures.steps_changed) + "\t" +
           std::to_string(figures.gates_changed) + "\t" + std::to_string(figures.drift_max) + "\t" + drift_end + "\n";
}

}  // namespace

bool any_change(const TrackFigures& figures) {
    return figures.velocity_changed != 0 || figures.steps_changed != 0 || figures.gates_changed != 0;
}

void add_track(SongFigures& song, const TrackFigures& track) {
    if (track.notes == 0) {
        return;
    }
    song.tracks.push_back(track);
    TrackFigures& total = song.total;
    if (track.velocity_changed != 0) {
        // Tested before velocity_changed is added to below. Until then the total's extremes are
        // only initial zeros: minima of 3 and 5 would otherwise give 0.
        const bool first = total.velocity_changed == 0;
        total.velocity_min = first || track.velocity_min < total.velocity_min ? track.velocity_min : total.velocity_min;
        total.velocity_max = first || track.velocity_max > total.velocity_max ? track.velocity_max : total.velocity_max;
    }
    total.notes += track.notes;
    total.velocity_changed += track.velocity_changed;
    total.velocity_sum += track.velocity_sum;
    total.steps_changed += track.steps_changed;
    total.gates_changed += track.gates_changed;
    keep_larger_drift(total.drift_max, track.drift_max);
}

std::string mean_text(std::int64_t sum, std::uint64_t count) {
    // Hundredths, rounded half away from zero, in whole numbers only.
    const auto divisor = static_cast<std::int64_t>(count);
    // count must not be 0. For 1 / 8 this is (200 + 8) / 16 = 13, so 0.125 becomes "0.13".
    const std::int64_t hundredths = (magnitude(sum) * 200 + divisor) / (2 * divisor);
    const std::string digits = std::to_string(hundredths % 100);
    // A sum of -1 over 300 gives 0 hundredths and so loses its sign; 105 hundredths need the
    // padding zero to read "1.05".
    return std::string(sum < 0 && hundredths != 0 ? "-" : "") + std::to_string(hundredths / 100) + "." +
           (digits.size() == 1 ? "0" : "") + digits;
}

std::string signed_mean_text(std::int64_t sum, std::uint64_t count) {
    const std::string mean = mean_text(sum, count);
    return mean[0] == '-' || mean == "0.00" ? mean : "+" + mean;
}

std::string signed_text(std::int64_t value) {
    // Holds a sign and the 19 digits of the longest 64-bit value, so to_chars cannot run out of
    // room.
    char digits[24];
    char* end = digits;
    if (value > 0) {
        *end++ = '+';
    }
    end = std::to_chars(end, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

std::string tsv(const SongFigures& song) {
    std::string out =
        "track\tnotes\tvelocity_changed\tvelocity_min\tvelocity_mean\tvelocity_max\tsteps_changed\tgates_changed\t"
        "drift_max\tdrift_end\n";
    for (const TrackFigures& track : song.tracks) {
        out += tsv_row(std::to_string(track.track), track, std::to_string(track.drift_end));
    }
    // Drift ends are not summed over tracks, so the last cell is empty.
    return out + tsv_row("all", song.total, "");
}

}  // namespace swaygen::view
