/*
 * Converts a fixed block of bytes to and from PassSettings, then follows those settings along two
 * parallel paths. One spells them as an argument list, the other works out the amounts, filters
 * and tracks that list stands for, without parsing the text. The two paths share no result, so a
 * change to the spelling in one needs the matching change in the other. The clock travels in the
 * bytes but appears in neither path. The functions keep no state, and decoding and encoding rely
 * on the same offsets and flag bits.
 */
#include "pass_settings.h"

namespace swaygen::fuzz {

namespace {

// Byte offsets within the settings part.
constexpr std::size_t FLAGS = 0;
constexpr std::size_t VELOCITY = 1;  // 2 bytes, little-endian
constexpr std::size_t STEP = 3;      // 2 bytes, little-endian
constexpr std::size_t RATE = 5;
constexpr std::size_t FIRST_MEASURE = 6;
constexpr std::size_t LAST_MEASURE = 7;
constexpr std::size_t POSITION_COUNT = 8;
constexpr std::size_t POSITIONS = 9;  // MAX_LISTED_POSITIONS bytes
constexpr std::size_t TRACK_MODE = 17;
constexpr std::size_t TRACK_BITS = 18;  // 5 bytes, bit k = track number k
constexpr std::size_t CLOCK = 23;       // 2 bytes, little-endian
constexpr std::size_t SPELLING = 25;
// A larger MAX_LISTED_POSITIONS would run into TRACK_MODE, so these checks stop the build until
// the later offsets and SETTINGS_SIZE are moved too.
static_assert(POSITIONS + MAX_LISTED_POSITIONS == TRACK_MODE);
static_assert(SPELLING + 1 == SETTINGS_SIZE);

// The eight flags fill the byte at FLAGS exactly. Renumbering one changes what already stored
// inputs mean.
enum Flag : unsigned {
    VELOCITY_OPTION = 1u << 0,
    SYMMETRIC = 1u << 1,
    FIXED = 1u << 2,
    STEP_OPTION = 1u << 3,
    RATE_OPTION = 1u << 4,
    POSITION_OPTION = 1u << 5,
    EXCLUDE = 1u << 6,
    MEASURE_OPTION = 1u << 7,
};

// Low byte first: the bytes EC FF give 0xFFEC, which the caller's cast to a signed 16-bit value
// turns into -20.
std::uint16_t load16(const std::array<std::uint8_t, SETTINGS_SIZE>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

void store16(std::array<std::uint8_t, SETTINGS_SIZE>& b, std::size_t at, std::uint16_t value) {
    b[at] = static_cast<std::uint8_t>(value);
    b[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Takes the letter's case from lower_case, so it suits only options whose case carries no meaning.
// V and T are spelled out in command_line instead.
std::string option(const PassSettings& s, char upper, char lower, const std::string& value) {
    std::string text(1, s.dash ? '-' : '/');
    text += s.lower_case ? lower : upper;
    return text + value;
}

}  // namespace

// Accepts any bytes: out-of-range counts are folded and unused bits ignored, so different inputs
// can decode to equal settings.
PassSettings decode_settings(const std::array<std::uint8_t, SETTINGS_SIZE>& b) {
    PassSettings s;
    const unsigned flags = b[FLAGS];
    s.velocity_option = (flags & VELOCITY_OPTION) != 0;
    s.symmetric = (flags & SYMMETRIC) != 0;
    s.fixed = (flags & FIXED) != 0;
    s.step_option = (flags & STEP_OPTION) != 0;
    s.rate_option = (flags & RATE_OPTION) != 0;
    s.position_option = (flags & POSITION_OPTION) != 0;
    s.exclude = (flags & EXCLUDE) != 0;
    s.measure_option = (flags & MEASURE_OPTION) != 0;
    s.velocity = static_cast<std::int16_t>(load16(b, VELOCITY));
    s.step = static_cast<std::int16_t>(load16(b, STEP));
    s.rate = static_cast<std::int8_t>(b[RATE]);
    s.first_measure = static_cast<std::int8_t>(b[FIRST_MEASURE]);
    s.last_measure = static_cast<std::int8_t>(b[LAST_MEASURE]);
    // Folds the byte into 0..8, so the count never passes the end of positions: 8 stays 8, 9
    // becomes 0 and 255 becomes 3.
    s.position_count = static_cast<std::uint8_t>(b[POSITION_COUNT] % (MAX_LISTED_POSITIONS + 1));
    for (std::size_t i = 0; i < MAX_LISTED_POSITIONS; ++i) {
        s.positions[i] = static_cast<std::int8_t>(b[POSITIONS + i]);
    }
    s.all_tracks = (b[TRACK_MODE] & 1u) != 0;
    for (std::size_t i = 0; i < 5; ++i) {
        // Widened before the shift because the fifth byte moves up by 32 bits, too far for an int.
        // Its bit 5 becomes track number 37.
        s.track_bits |= static_cast<std::uint64_t>(b[TRACK_BITS + i]) << (8 * i);
    }
    s.clock = load16(b, CLOCK);
    s.dash = (b[SPELLING] & 1u) != 0;
    s.lower_case = (b[SPELLING] & 2u) != 0;
    return s;
}

// Decoding the result gives back equal settings as long as position_count is at most 8 and
// track_bits uses only bits 0..39; higher track bits are dropped.
std::array<std::uint8_t, SETTINGS_SIZE> encode_settings(const PassSettings& s) {
    std::array<std::uint8_t, SETTINGS_SIZE> b{};
    unsigned flags = 0;
    flags |= s.velocity_option ? VELOCITY_OPTION : 0u;
    flags |= s.symmetric ? SYMMETRIC : 0u;
    flags |= s.fixed ? FIXED : 0u;
    flags |= s.step_option ? STEP_OPTION : 0u;
    flags |= s.rate_option ? RATE_OPTION : 0u;
    flags |= s.position_option ? POSITION_OPTION : 0u;
    flags |= s.exclude ? EXCLUDE : 0u;
    flags |= s.measure_option ? MEASURE_OPTION : 0u;
    b[FLAGS] = static_cast<std::uint8_t>(flags);
    store16(b, VELOCITY, static_cast<std::uint16_t>(s.velocity));
    store16(b, STEP, static_cast<std::uint16_t>(s.step));
    b[RATE] = static_cast<std::uint8_t>(s.rate);
    b[FIRST_MEASURE] = static_cast<std::uint8_t>(s.first_measure);
    b[LAST_MEASURE] = static_cast<std::uint8_t>(s.last_measure);
    b[POSITION_COUNT] = s.position_count;
    for (std::size_t i = 0; i < MAX_LISTED_POSITIONS; ++i) {
        b[POSITIONS + i] = static_cast<std::uint8_t>(s.positions[i]);
    }
    b[TRACK_MODE] = s.all_tracks ? 1 : 0;
    for (std::size_t i = 0; i < 5; ++i) {
        b[TRACK_BITS + i] = static_cast<std::uint8_t>(s.track_bits >> (8 * i));
    }
    store16(b, CLOCK, s.clock);
    b[SPELLING] = static_cast<std::uint8_t>((s.dash ? 1u : 0u) | (s.lower_case ? 2u : 0u));
    return b;
}

std::vector<std::string> command_line(const PassSettings& s, const std::string& input, const std::string& output) {
    std::vector<std::string> args;
    if (s.velocity_option) {
        // The case of this letter selects the symmetric mode, so lower_case must not affect it.
        // The same holds for T and exclude below.
        std::string text(1, s.dash ? '-' : '/');
        text += s.symmetric ? 'v' : 'V';
        args.push_back(text + std::to_string(s.velocity));
    }
    if (s.fixed) {
        args.push_back(option(s, 'N', 'n', ""));
    }
    if (s.step_option) {
        args.push_back(option(s, 'S', 's', std::to_string(s.step)));
    }
    if (s.rate_option) {
        args.push_back(option(s, 'P', 'p', std::to_string(s.rate)));
    }
    if (s.position_option) {
        std::string list;
        for (std::size_t i = 0; i < s.position_count; ++i) {
            // Positions -1 and 127 are written as "-12,1524". A count of 0 leaves the bare option
            // letter, matching the empty positions list in expected_settings.
            list += (i == 0 ? "" : ",") + std::to_string(s.positions[i] * POSITION_UNIT);
        }
        std::string text(1, s.dash ? '-' : '/');
        text += s.exclude ? 't' : 'T';
        args.push_back(text + list);
    }
    if (s.measure_option) {
        args.push_back(option(s, 'M', 'm', std::to_string(s.first_measure) + "," + std::to_string(s.last_measure)));
    }
    std::string tracks;
    if (s.all_tracks) {
        tracks = s.lower_case ? "all" : "ALL";
    } else {
        for (unsigned k = 0; k < LISTABLE_TRACKS; ++k) {
            if ((s.track_bits >> k) & 1u) {
                tracks += (tracks.empty() ? "" : ",") + std::to_string(k);
            }
        }
        // Keeps the track argument from being empty. Number 0 chooses no track, which agrees with
        // expected_settings leaving chosen all false.
        if (tracks.empty()) {
            tracks = "0";
        }
    }
    args.push_back(tracks);
    args.push_back(input);
    args.push_back(output);
    return args;
}

// Values whose option is absent keep their defaults, because command_line does not write them.
// symmetric and exclude are likewise copied only with their option, while fixed has an argument of
// its own and is copied regardless.
ExpectedSettings expected_settings(const PassSettings& s) {
    ExpectedSettings e;
    if (s.velocity_option) {
        e.velocity_amount = s.velocity;
        e.symmetric = s.symmetric;
    }
    e.fixed = s.fixed;
    if (s.step_option) {
        e.step_amount = s.step;
    }
    if (s.rate_option) {
        // Zero and negative rates count as 1, so -3 gives a divisor of 1.
        e.rate_divisor = s.rate < 1 ? 1 : s.rate;
    }
    if (s.position_option) {
        e.exclude = s.exclude;
        for (std::size_t i = 0; i < s.position_count; ++i) {
            // Negative positions wrap to 16 bits: -1 becomes -12 ticks and is stored as 65524.
            e.positions.push_back(static_cast<std::uint16_t>(s.positions[i] * POSITION_UNIT));
        }
    }
    if (s.measure_option) {
        e.first_measure = s.first_measure;
        // A last measure of 0 means no upper limit was given and becomes 32000; a negative one is
        // kept as it is.
        e.last_measure = s.last_measure != 0 ? s.last_measure : 32000;
    }
    // A track list counts only its first 36 items.
    unsigned items = 0;
    // Goes upwards like the loop in command_line, so the items counted are the first ones written.
    // Number 0 uses up a place without choosing a track: with 1..39 listed and 0 left out, track
    // 36 is the 36th item and is still chosen.
    for (unsigned k = 0; k < LISTABLE_TRACKS && items < 36; ++k) {
        if ((s.track_bits >> k) & 1u) {
            ++items;
            if (k >= 1 && k <= 36) {
                e.chosen[k] = true;
            }
        }
    }
    // Overrides the list, as command_line ignores track_bits in this case. Index 0 is set too,
    // though it stands for no track.
    if (s.all_tracks) {
        e.chosen.fill(true);
    }
    return e;
}

}  // namespace swaygen::fuzz
