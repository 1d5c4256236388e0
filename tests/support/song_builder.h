// Builds RCP song files in code, byte by byte: the fixtures of the tests, the
// fuzz seeds and the example song all come from here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Concatenation of event byte runs.
Bytes join(std::initializer_list<Bytes> parts);

struct TrackSpec {
    std::uint8_t channel = 0;  // 0..15, or 0xFF for an unplayed track
    Bytes events;              // event bytes, TRACK_END included where wanted
    std::optional<std::uint16_t> size_field;  // overrides the true size when set
    std::string comment;
};

struct SongSpec {
    std::string title = "swaygen test song";
    std::uint8_t track_count_byte = 0;  // as stored at offset 486; 0 means 18
    std::uint8_t timebase = 48;
    std::uint8_t tempo = 120;
    std::vector<TrackSpec> tracks;  // written in order
    Bytes trailing;                 // bytes after the last track
};

// A complete file header for the song (1414 bytes).
Bytes make_file_header(const SongSpec& song);
// One track: 44-byte header and its events; number is 1-based.
Bytes make_track(const TrackSpec& track, unsigned number);
Bytes make_song(const SongSpec& song);

// Tracks up to the stored count: the given ones, then empty tracks (only
// TRACK_END) up to the track count.
SongSpec padded(SongSpec song);

// The bundled example song.
SongSpec demo_song();

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

}  // namespace swaygen::songs
