// The settings of a file-pass fuzz input: its first SETTINGS_SIZE bytes. They
// are turned into a command line, so they reach the run through the real
// command-line reader; what that command line means is worked out here on its
// own, for the checks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace swaygen::fuzz {

inline constexpr std::size_t SETTINGS_SIZE = 26;
inline constexpr std::size_t MAX_LISTED_POSITIONS = 8;
// Listed positions are multiples of this many ticks.
inline constexpr int POSITION_UNIT = 12;
// Track numbers 0..39 can be listed; only 1..36 choose a track.
inline constexpr unsigned LISTABLE_TRACKS = 40;

struct PassSettings {
    bool velocity_option = false;  // /V<n>, or /v<n> when symmetric
    bool symmetric = false;
    bool fixed = false;            // /N
    bool step_option = false;      // /S<n>
    bool rate_option = false;      // /P<n>
    bool position_option = false;  // /T<list>, or /t<list> when exclude
    bool exclude = false;
    bool measure_option = false;   // /M<first>,<last>
    std::int16_t velocity = 0;
    std::int16_t step = 0;
    std::int8_t rate = 1;
    std::int8_t first_measure = 0;
    std::int8_t last_measure = 0;
    std::uint8_t position_count = 0;  // 0..MAX_LISTED_POSITIONS
    std::array<std::int8_t, MAX_LISTED_POSITIONS> positions{};  // in POSITION_UNIT ticks
    bool all_tracks = false;          // ALL instead of a list
    std::uint64_t track_bits = 0;     // bit k: track number k is listed
    std::uint16_t clock = 0;
    bool dash = false;        // options begin with "-" instead of "/"
    bool lower_case = false;  // /n /s /p /m /all instead of /N /S /P /M /ALL
};

PassSettings decode_settings(const std::array<std::uint8_t, SETTINGS_SIZE>& bytes);
std::array<std::uint8_t, SETTINGS_SIZE> encode_settings(const PassSettings& settings);

std::vector<std::string> command_line(const PassSettings& settings, const std::string& input,
                                      const std::string& output);

// What the command line asks for.
struct ExpectedSettings {
    long velocity_amount = 0;
    bool symmetric = false;
    bool fixed = false;
    long step_amount = 0;
    long rate_divisor = 1;
    std::vector<std::uint16_t> positions;  // empty: every position; in the order given
    bool exclude = false;
    long first_measure = 0;
    long last_measure = 32000;
    std::array<bool, 37> chosen{};  // chosen[t] for track t = 1..36
};

ExpectedSettings expected_settings(const PassSettings& settings);

}  // namespace swaygen::fuzz
