// What a song's header and track headers say about playing it, in both
// layouts, and the fields they are read from.
//
// RCP/R36 file header: title (64 bytes) at 0x20, 12 comment lines of 28 bytes
// at 0x60, ticks per quarter note low byte at 0x1C0 and high byte at 0x1E7,
// tempo (1 byte) at 0x1C1, time signature numerator and denominator at 0x1C2
// and 0x1C3, key signature (coded as command F5) at 0x1C4, PlayBIAS (signed)
// at 0x1C5, 8 user SysEx of a 24-byte name and 24 data bytes at 0x406.
// G36/G18: title (128) at 0x20, 12 lines of 30 at 0xA0, ticks (2 bytes) at
// 0x20A, tempo (2) at 0x20C, time signature at 0x20E and 0x20F, key at 0x210,
// PlayBIAS at 0x211, user SysEx at 0xB18. An RCP header names a CM6 and a GSD
// control file (16 bytes each) at 0x1C6 and 0x1D6.
//
// Track header, after the size (RCP 2 bytes, G36 4): track number, rhythm
// mode, channel, key, tick offset, mute (one byte each), then the name (36).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rcp/layout.h"

namespace swaygen::play {

struct HeaderFields {
    std::size_t title = 0;
    std::size_t title_size = 0;
    std::size_t comment = 0;
    std::size_t comment_line_size = 0;
    std::size_t ticks_low = 0;
    std::size_t ticks_high = 0;  // the second byte of the tick count
    std::size_t tempo = 0;
    std::size_t tempo_size = 0;
    std::size_t time_numerator = 0;
    std::size_t time_denominator = 0;
    std::size_t key = 0;
    std::size_t play_bias = 0;
    std::size_t user_sysex = 0;
};

inline constexpr HeaderFields RCP_HEADER_FIELDS{0x20, 64, 0x60, 28, 0x1C0, 0x1E7, 0x1C1, 1, 0x1C2, 0x1C3, 0x1C4,
                                                0x1C5, 0x406};
inline constexpr HeaderFields G36_HEADER_FIELDS{0x20, 128, 0xA0, 30, 0x20A, 0x20B, 0x20C, 2, 0x20E, 0x20F, 0x210,
                                                0x211, 0xB18};
inline constexpr std::size_t RCP_CM6_FILE = 0x1C6;
inline constexpr std::size_t RCP_GSD_FILE = 0x1D6;
inline constexpr std::size_t CONTROL_FILE_NAME_SIZE = 16;
inline constexpr std::size_t COMMENT_LINES = 12;
inline constexpr std::size_t USER_SYSEX_COUNT = 8;
inline constexpr std::size_t USER_SYSEX_NAME_SIZE = 24;
inline constexpr std::size_t USER_SYSEX_DATA_SIZE = 24;

// Offsets in a track header from the end of its size field.
inline constexpr std::size_t TRACK_NUMBER_FIELD = 0;
inline constexpr std::size_t TRACK_RHYTHM_FIELD = 1;
inline constexpr std::size_t TRACK_CHANNEL_FIELD = 2;
inline constexpr std::size_t TRACK_KEY_FIELD = 3;
inline constexpr std::size_t TRACK_OFFSET_FIELD = 4;
inline constexpr std::size_t TRACK_MUTE_FIELD = 5;
inline constexpr std::size_t TRACK_NAME_FIELD = 6;
inline constexpr std::size_t TRACK_NAME_SIZE = 36;
inline constexpr std::size_t RCP_TRACK_SIZE_FIELD = 2;
inline constexpr std::size_t G36_TRACK_SIZE_FIELD = 4;

// A tempo or tick count of 0 cannot be played: these are used instead.
inline constexpr unsigned DEFAULT_TEMPO = 120;
inline constexpr unsigned DEFAULT_TICKS_PER_QUARTER = 48;
// The most ticks per quarter note a Standard MIDI File can say.
inline constexpr unsigned MAX_TICKS_PER_QUARTER = 0x7FFF;

// A channel value of a track header or channel change: 00-0F port A, 10-1F
// port B; anything above is no device.
inline constexpr std::uint8_t CHANNELS_PER_PORT = 16;
inline constexpr std::uint8_t PORTED_CHANNELS = 32;
inline constexpr int NO_DEVICE = -1;

inline int device_channel(std::uint8_t value) {
    return value < PORTED_CHANNELS ? value : NO_DEVICE;
}

struct UserSysex {
    std::array<std::uint8_t, USER_SYSEX_DATA_SIZE> data{};
};

struct TimeSignature {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
};

// What the file header says about playing the song.
struct SongSetup {
    SongFormat format = SongFormat::rcp;
    std::string title;  // bytes as stored, trailing blanks dropped
    std::vector<std::string> comment_lines;  // up to the last that is not blank
    unsigned ticks_per_quarter = DEFAULT_TICKS_PER_QUARTER;
    bool ticks_defaulted = false;
    unsigned stored_ticks_per_quarter = 0;  // as the header has it, played or not
    unsigned tempo = DEFAULT_TEMPO;  // quarter notes per minute
    bool tempo_defaulted = false;
    std::optional<TimeSignature> time_signature;  // none for a numerator of 0
    std::uint8_t key_signature = 0;               // coded as command F5
    int play_bias = 0;
    std::array<UserSysex, USER_SYSEX_COUNT> user_sysex{};
    // The control files named beside the song; they are not read.
    std::string cm6_file;
    std::string gsd_file;
};

SongSetup read_song_setup(const FileHeader& header);

// What a track header says about playing the track.
struct TrackSetup {
    std::string name;  // bytes as stored, trailing blanks dropped
    int channel = NO_DEVICE;  // 0..31 with the port, or NO_DEVICE
    bool rhythm = false;      // the key's bit 7: no transposition
    int key = 0;              // semitones
    int tick_offset = 0;
    bool muted = false;
};

TrackSetup read_track_setup(const std::uint8_t* track_header, SongFormat format);

// Text bytes as stored up to a 0 byte, trailing blanks dropped.
std::string stored_text(const std::uint8_t* bytes, std::size_t size);

}  // namespace swaygen::play
