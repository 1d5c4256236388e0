// Byte layout of a G36/G18 song file (the successor of RCP/R36), as far as
// swaygen reads or changes it.
//
// A file is a 3224-byte file header followed by the tracks. A track is a
// 46-byte track header whose first four bytes give the size of the whole
// track (header included), followed by that many bytes less 46 of events. An
// event is 6 bytes: code, velocity, step (2 bytes), gate (2 bytes). All
// multi-byte values are little-endian. Event codes are those of RCP.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace swaygen {

// File header: magic (31 bytes) at offset 0, track count (2 bytes) at 0x208;
// every other byte is carried over unchanged. The first 1414 bytes are read
// as for RCP, the rest once the magic says G36.
inline constexpr std::size_t G36_FILE_HEADER_SIZE = 0xC98;
inline constexpr std::size_t G36_MAGIC_OFFSET = 0;
inline constexpr std::size_t G36_MAGIC_SIZE = 31;
inline constexpr char G36_MAGIC[G36_MAGIC_SIZE + 1] = "COME ON MUSIC RECOMPOSER RCP3.0";
inline constexpr std::size_t G36_TRACK_COUNT_OFFSET = 0x208;

// Track header: size (4 bytes, little-endian, whole track) at offset 0; the
// other 42 bytes are carried over unchanged.
inline constexpr std::size_t G36_TRACK_HEADER_SIZE = 46;
inline constexpr std::size_t G36_TRACK_SIZE_OFFSET = 0;
// Room for the events of one track (16 MiB): larger tracks are refused.
inline constexpr std::size_t G36_MAX_EVENT_BYTES = std::size_t{1} << 24;

// Event: code (1 byte), velocity (1), step (2), gate (2).
inline constexpr std::size_t G36_EVENT_SIZE = 6;
inline constexpr std::size_t G36_EVENT_CODE = 0;
inline constexpr std::size_t G36_EVENT_VELOCITY = 1;
inline constexpr std::size_t G36_EVENT_STEP = 2;
inline constexpr std::size_t G36_EVENT_GATE = 4;

struct G36TrackHeader {
    std::array<std::uint8_t, G36_TRACK_HEADER_SIZE> bytes{};
};

// The one G36 track held in memory. The event bytes grow with what is read,
// so a size field that promises more than the file holds costs no memory
// beyond the file's bytes; only the first event_byte_count bytes belong to the
// current track.
struct G36TrackBuffer {
    G36TrackHeader header;
    std::vector<std::uint8_t> events;
    std::size_t event_byte_count = 0;
};

inline std::uint32_t load_u32_le(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline void store_u32_le(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace swaygen
