#include "rcp/track_stream.h"

#include <algorithm>
#include <cstring>

#include "run/platform.h"

namespace swaygen {

namespace {

bool read_exactly(std::FILE* input, std::uint8_t* bytes, std::size_t count) {
    return std::fread(bytes, 1, count, input) == count;
}

bool write_exactly(std::FILE* output, const std::uint8_t* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, output) == count;
}

// Event byte count from the size field, in 16-bit arithmetic as the format
// stores it: a size below the header's own 44 bytes wraps to a huge count.
std::size_t event_byte_count(const TrackHeader& header) {
    const std::uint16_t size = load_u16_le(&header.bytes[TRACK_SIZE_OFFSET]);
    return static_cast<std::uint16_t>(size - TRACK_HEADER_SIZE);
}

}  // namespace

FileHandle open_input(const std::string& name) {
    return FileHandle(platform::open_file(name, "rb"));
}

FileHandle open_output(const std::string& name) {
    return FileHandle(platform::open_file(name, "wb"));
}

FileFailure read_file_header(std::FILE* input, FileHeader& header) {
    if (!read_exactly(input, header.bytes.data(), FILE_HEADER_SIZE)) {
        return FileFailure::read_failure;
    }
    if (std::memcmp(&header.bytes[MAGIC_OFFSET], MAGIC, MAGIC_SIZE) != 0) {
        return FileFailure::not_rcp;
    }
    return FileFailure::none;
}

FileFailure write_file_header(std::FILE* output, const FileHeader& header) {
    return write_exactly(output, header.bytes.data(), FILE_HEADER_SIZE) ? FileFailure::none
                                                                         : FileFailure::write_failure;
}

unsigned track_count(const FileHeader& header) {
    const unsigned count = header.bytes[TRACK_COUNT_OFFSET];
    return count == 0 ? DEFAULT_TRACK_COUNT : count;
}

FileFailure read_track(std::FILE* input, TrackBuffer& track) {
    if (!read_exactly(input, track.header.bytes.data(), TRACK_HEADER_SIZE)) {
        return FileFailure::read_failure;
    }
    const std::size_t count = event_byte_count(track.header);
    if (count > MAX_EVENT_BYTES) {
        return FileFailure::too_large;
    }
    track.event_byte_count = count;
    if (!read_exactly(input, track.events.data(), count)) {
        return FileFailure::read_failure;
    }
    return FileFailure::none;
}

FileFailure write_track(std::FILE* output, const TrackBuffer& track) {
    const std::size_t count = std::min(event_byte_count(track.header), MAX_EVENT_BYTES);
    if (!write_exactly(output, track.header.bytes.data(), TRACK_HEADER_SIZE) ||
        !write_exactly(output, track.events.data(), count)) {
        return FileFailure::write_failure;
    }
    return FileFailure::none;
}

FileFailure close_output(FileHandle output) {
    std::FILE* file = output.release();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return flushed && closed ? FileFailure::none : FileFailure::write_failure;
}

}  // namespace swaygen
