// The run's settings: filled by the command line or the dialogue, read by
// everything after them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace swaygen {

inline constexpr int TRACK_SELECTION_SIZE = 36;
inline constexpr std::size_t MAX_POSITIONS = 32;
// A last measure of this value means "to the end of the track".
inline constexpr std::int16_t OPEN_END_MEASURE = 32000;

// One flag per track 1..36: flags[k] stands for track k + 1.
struct TrackSelection {
    std::array<bool, TRACK_SELECTION_SIZE> flags{};
};

struct Settings {
    std::int16_t velocity_amount = 0;
    bool symmetric_velocity = false;  // velocity moves by -n..+n instead of 0..n
    bool fixed_velocity = false;      // velocity moves by exactly n
    std::int16_t step_amount = 0;
    std::int16_t rate_divisor = 1;  // a chosen note is touched with a chance of 1/n; at least 1
    // Step positions within a measure, ascending as unsigned 16-bit numbers.
    std::array<std::int16_t, MAX_POSITIONS> position_list{};
    std::uint16_t position_count = 0;  // 0: every position
    bool exclude_positions = false;    // listed positions are skipped instead of chosen
    std::int16_t first_measure = 0;    // measures count from 1; 0 also means the first
    std::int16_t last_measure = OPEN_END_MEASURE;
    TrackSelection track_selected;
    std::string input_name;
    std::string output_name;
};

// The rate divisor for a typed number: never below 1.
inline std::int16_t rate_divisor_from(std::int16_t number) {
    return number < 1 ? std::int16_t{1} : number;
}

// Whether track (1-based, in file order) is chosen; tracks after the 36th
// never are.
inline bool track_chosen(const TrackSelection& selection, unsigned track) {
    return track >= 1 && track <= TRACK_SELECTION_SIZE && selection.flags[track - 1];
}

}  // namespace swaygen
