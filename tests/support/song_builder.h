// Builds RCP/R36 and G36/G18 song files in code, byte by byte: the fixtures of
// the tests, the fuzz seeds and the example songs all come from here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rcp/layout.h"

namespace swaygen::songs {

using Bytes = std::vector<std::uint8_t>;

// One 4-byte event.
Bytes event(std::uint8_t code, std::uint8_t step, std::uint8_t gate, std::uint8_t velocity);
Bytes note(std::uint8_t key, std::uint8_t step, std::uint8_t gate, std::uint8_t velocity);
Bytes measure_end();
Bytes same_measure();
Bytes track_end();
// Program change and control change commands (codes 0xEC and 0xEB), which
// carry a step time like notes do.
Bytes program_change(std::uint8_t step, std::uint8_t program);
Bytes control_change(std::uint8_t step, std::uint8_t controller, std::uint8_t value);

// G36 events: 6 bytes, in the file's order code, velocity, step, gate; the
// arguments come in the order of the RCP builders.
namespace g36 {
Bytes event(std::uint8_t code, std::uint16_t step, std::uint16_t gate, std::uint8_t velocity);
Bytes note(std::uint8_t key, std::uint16_t step, std::uint16_t gate, std::uint8_t velocity);
Bytes measure_end();
Bytes same_measure();
Bytes track_end();
}  // namespace g36

// Concatenation of event byte runs.
Bytes join(std::initializer_list<Bytes> parts);

struct TrackPlan {
    std::uint8_t channel = 0;  // 0..15 port A, 16..31 port B, or 0xFF for an unplayed track
    Bytes events;              // event bytes, TRACK_END included where wanted
    // Overrides the true size when set; an RCP track stores its low 16 bits.
    std::optional<std::uint32_t> size_field;
    std::string comment;  // the track's name
    std::uint8_t key = 0;          // transposition, 7-bit signed; bit 7: a rhythm track
    std::uint8_t tick_offset = 0;  // signed
    std::uint8_t mute = 0;         // 1: muted
};

struct SongPlan {
    std::string title = "swaygen test song";
    std::uint8_t track_count_byte = 0;  // as stored at offset 486; 0 means 18
    std::uint16_t timebase = 48;  // ticks per quarter note (RCP: the high byte at 0x1E7)
    std::uint16_t tempo = 120;    // quarter notes per minute (RCP: 1 byte)
    std::uint8_t beat_numerator = 4;
    std::uint8_t beat_denominator = 4;
    std::uint8_t key_signature = 0;  // coded as command F5
    std::uint8_t play_bias = 0;      // signed
    std::vector<std::string> comment_lines;  // the header's memo, line by line
    // User SysEx 1..8: each up to 24 data bytes (the rest stays 0).
    std::vector<Bytes> user_sysex;
    std::vector<TrackPlan> tracks;  // written in order
    Bytes trailing;                 // bytes after the last track
    SongFormat format = SongFormat::rcp;
    // G36: the count as stored at 0x208 (0 means 18); unset, track_count_byte.
    std::optional<std::uint16_t> g36_track_count;
};

// The track count as stored in the song's header.
unsigned stored_track_count(const SongPlan& song);

// A complete file header for the song (1414 bytes, or 3224 for G36).
Bytes make_file_header(const SongPlan& song);
// One track: its header (44 bytes, or 46 for G36) and its events; number is
// 1-based.
Bytes make_track(const TrackPlan& track, unsigned number, SongFormat format = SongFormat::rcp);
Bytes make_song(const SongPlan& song);
// Offsets at which the song's tracks end, in file order.
std::vector<std::size_t> track_end_offsets(const SongPlan& song);

// Tracks up to the stored count: the given ones, then empty tracks (only
// TRACK_END) up to the track count.
SongPlan padded(SongPlan song);

// The bundled example song: a small band of melody, chords, bass and drums
// (a rhythm track on channel 10), at 120 quarter notes per minute in 4/4.
SongPlan demo_song();
// The example song as a G36 song of 36 tracks: the same notes, their steps and
// gates ten times as long, at ten times the timebase, so that it plays alike
// and many of them need the 16-bit fields.
SongPlan g36_demo_song();
// An RCP song's tracks as G36 tracks: each whole event in the 6-byte form,
// steps (and the gates of notes) multiplied by scale; a partial last event is
// kept as it is, size fields are dropped.
SongPlan as_g36(const SongPlan& song, unsigned scale = 1);

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

}  // namespace swaygen::songs
