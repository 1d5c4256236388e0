// Byte layout of an RCP/R36 song file, as far as swaygen reads or changes it,
// and the file header record shared with the G36/G18 format (rcp/g36_layout.h).
//
// A file is a 1414-byte file header followed by the tracks, one after the
// other. A track is a 44-byte track header whose first two bytes give the size
// of the whole track (header included), followed by that many bytes less 44 of
// events. An event is 4 bytes: code, step, gate, velocity. All multi-byte
// values are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rcp/g36_layout.h"

namespace swaygen {

// File header: magic (28 bytes) at offset 0, track count (1 byte) at 486;
// every other byte is carried over unchanged.
inline constexpr std::size_t FILE_HEADER_SIZE = 1414;
inline constexpr std::size_t MAGIC_OFFSET = 0;
inline constexpr std::size_t MAGIC_SIZE = 28;
inline constexpr char MAGIC[MAGIC_SIZE + 1] = "RCM-PC98V2.0(C)COME ON MUSIC";
inline constexpr std::size_t TRACK_COUNT_OFFSET = 486;
// A stored track count of 0 stands for the classic 18 tracks.
inline constexpr unsigned DEFAULT_TRACK_COUNT = 18;

// Track header: size (2 bytes, little-endian, whole track) at offset 0; the
// other 42 bytes are carried over unchanged.
inline constexpr std::size_t TRACK_HEADER_SIZE = 44;
inline constexpr std::size_t TRACK_SIZE_OFFSET = 0;
// Room for the events of one track: larger tracks are refused.
inline constexpr std::size_t MAX_EVENT_BYTES = 0xC000;

// Event: code, step, gate, velocity at offsets 0..3.
inline constexpr std::size_t EVENT_SIZE = 4;
inline constexpr std::size_t EVENT_CODE = 0;
inline constexpr std::size_t EVENT_STEP = 1;
inline constexpr std::size_t EVENT_GATE = 2;
inline constexpr std::size_t EVENT_VELOCITY = 3;

// Codes below NOTE_LIMIT are notes (the code is the note number); the rest are
// commands. Codes below TIMED_LIMIT carry a step time in byte 1.
inline constexpr std::uint8_t NOTE_LIMIT = 0x80;
inline constexpr std::uint8_t TIMED_LIMIT = 0xF0;
// Loop marks: LOOP_START opens a loop, LOOP_END plays it again (its step the count).
inline constexpr std::uint8_t LOOP_END = 0xF8;
inline constexpr std::uint8_t LOOP_START = 0xF9;
inline constexpr std::uint8_t SAME_MEASURE = 0xFC;
inline constexpr std::uint8_t MEASURE_END = 0xFD;
inline constexpr std::uint8_t TRACK_END = 0xFE;

// The format a file header announced by its magic.
enum class SongFormat { rcp, g36 };

// Room for the larger G36 header; an RCP header fills the first 1414 bytes.
struct FileHeader {
    std::array<std::uint8_t, G36_FILE_HEADER_SIZE> bytes{};
    SongFormat format = SongFormat::rcp;
};

inline std::size_t file_header_size(const FileHeader& header) {
    return header.format == SongFormat::g36 ? G36_FILE_HEADER_SIZE : FILE_HEADER_SIZE;
}

struct TrackHeader {
    std::array<std::uint8_t, TRACK_HEADER_SIZE> bytes{};
};

// The one track held in memory. Only the first event_byte_count bytes of
// events belong to the current track.
struct TrackBuffer {
    TrackHeader header;
    std::array<std::uint8_t, MAX_EVENT_BYTES> events{};
    std::size_t event_byte_count = 0;
};

struct Event {
    std::uint8_t code = 0;
    std::uint8_t step = 0;
    std::uint8_t gate = 0;
    std::uint8_t velocity = 0;
};

inline std::uint16_t load_u16_le(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline void store_u16_le(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// Number of whole 4-byte events in the track; a last partial event of 1 to 3
// bytes is carried over but is not an event.
inline std::size_t whole_event_count(const TrackBuffer& track) {
    return track.event_byte_count / EVENT_SIZE;
}

inline Event load_event(const TrackBuffer& track, std::size_t index) {
    const std::uint8_t* e = &track.events[index * EVENT_SIZE];
    return Event{e[EVENT_CODE], e[EVENT_STEP], e[EVENT_GATE], e[EVENT_VELOCITY]};
}

inline void store_event(TrackBuffer& track, std::size_t index, const Event& event) {
    std::uint8_t* e = &track.events[index * EVENT_SIZE];
    e[EVENT_CODE] = event.code;
    e[EVENT_STEP] = event.step;
    e[EVENT_GATE] = event.gate;
    e[EVENT_VELOCITY] = event.velocity;
}

}  // namespace swaygen
