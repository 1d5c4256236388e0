/*
 * Turns the raw header bytes of a song and its tracks into the setup values that playing and
 * writing use. A song's format selects a table of field positions, so one reading path serves both
 * header layouts. Texts pass through one trimming routine and stay in their stored encoding. Tick
 * and tempo values that cannot be used give way to defaults, with a flag that tells so.
 */
#include "play/song_layout.h"

#include <algorithm>

namespace swaygen::play {

namespace {

const HeaderFields& fields_of(SongFormat format) {
    return format == SongFormat::g36 ? G36_HEADER_FIELDS : RCP_HEADER_FIELDS;
}

int signed_byte(std::uint8_t value) {
    return value < 0x80 ? value : value - 0x100;
}

// A key of 7 bits, signed: 0C is up an octave, 74 down an octave.
int signed_seven_bits(std::uint8_t value) {
    // Bit 7 is dropped first, since a track's key byte carries its rhythm flag there: 8C gives 12,
    // as 0C does.
    const int low = value & 0x7F;
    return low < 0x40 ? low : low - 0x80;
}

unsigned load_tempo(const FileHeader& header, const HeaderFields& f) {
    return f.tempo_size == 2 ? load_u16_le(&header.bytes[f.tempo]) : header.bytes[f.tempo];
}

std::vector<std::string> comment_lines(const FileHeader& header, const HeaderFields& f) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < COMMENT_LINES; ++i) {
        lines.push_back(stored_text(&header.bytes[f.comment + i * f.comment_line_size], f.comment_line_size));
    }
    // Only empty lines at the end go; one between two filled lines stays, so the spacing is kept.
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

bool is_power_of_two(unsigned value) {
    return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

std::string stored_text(const std::uint8_t* bytes, std::size_t size) {
    // A field filled to its last byte has no zero, so find stops at size and the whole field is
    // the text.
    const std::size_t length = static_cast<std::size_t>(std::find(bytes, bytes + size, 0) - bytes);
    std::string text(bytes, bytes + length);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

SongSetup read_song_setup(const FileHeader& header) {
    const HeaderFields& f = fields_of(header.format);
    SongSetup song;
    song.format = header.format;
    song.title = stored_text(&header.bytes[f.title], f.title_size);
    song.comment_lines = comment_lines(header, f);
    const unsigned ticks = header.bytes[f.ticks_low] | (unsigned{header.bytes[f.ticks_high]} << 8u);
    song.stored_ticks_per_quarter = ticks;
    song.ticks_defaulted = ticks == 0 || ticks > MAX_TICKS_PER_QUARTER;
    song.ticks_per_quarter = song.ticks_defaulted ? DEFAULT_TICKS_PER_QUARTER : ticks;
    const unsigned tempo = load_tempo(header, f);
    song.tempo_defaulted = tempo == 0;
    song.tempo = song.tempo_defaulted ? DEFAULT_TEMPO : tempo;
    const std::uint8_t numerator = header.bytes[f.time_numerator];
    const std::uint8_t denominator = header.bytes[f.time_denominator];
    // The MIDI file stores the denominator as its power of two (8 as 3), so any other value leaves
    // the time signature unset.
    if (numerator != 0 && is_power_of_two(denominator)) {
        song.time_signature = TimeSignature{numerator, denominator};
    }
    song.key_signature = header.bytes[f.key];
    song.play_bias = signed_byte(header.bytes[f.play_bias]);
    if (header.format == SongFormat::rcp) {
        song.cm6_file = stored_text(&header.bytes[RCP_CM6_FILE], CONTROL_FILE_NAME_SIZE);
        song.gsd_file = stored_text(&header.bytes[RCP_GSD_FILE], CONTROL_FILE_NAME_SIZE);
    }
    for (std::size_t i = 0; i < USER_SYSEX_COUNT; ++i) {
        // Each entry is a name followed by its data; the last term steps over the name.
        const std::size_t at = f.user_sysex + i * (USER_SYSEX_NAME_SIZE + USER_SYSEX_DATA_SIZE) + USER_SYSEX_NAME_SIZE;
        std::copy_n(&header.bytes[at], USER_SYSEX_DATA_SIZE, song.user_sysex[i].data.begin());
    }
    return song;
}

TrackSetup read_track_setup(const std::uint8_t* track_header, SongFormat format) {
    // Past the size field, whose width depends on the format, both formats share the same offsets.
    const std::uint8_t* h = track_header + (format == SongFormat::g36 ? G36_TRACK_SIZE_FIELD : RCP_TRACK_SIZE_FIELD);
    TrackSetup track;
    track.name = stored_text(h + TRACK_NAME_FIELD, TRACK_NAME_SIZE);
    track.channel = device_channel(h[TRACK_CHANNEL_FIELD]);
    track.rhythm = (h[TRACK_KEY_FIELD] & 0x80) != 0;
    track.key = signed_seven_bits(h[TRACK_KEY_FIELD]);
    track.tick_offset = signed_byte(h[TRACK_OFFSET_FIELD]);
    track.muted = h[TRACK_MUTE_FIELD] == 1;
    return track;
}

}  // namespace swaygen::play
