#include "rcp/track_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace swaygen {

namespace {

bool read_exactly(std::FILE* input, std::uint8_t* bytes, std::size_t count) {
    return std::fread(bytes, 1, count, input) == count;
}

bool write_exactly(std::FILE* output, const std::uint8_t* bytes, std::size_t count) {
    // An empty G36 buffer has no data pointer to give fwrite.
    return count == 0 || std::fwrite(bytes, 1, count, output) == count;
}

// Event byte count from the size field, in 16-bit arithmetic as the format
// stores it: a size below the header's own 44 bytes wraps to a huge count.
std::size_t event_byte_count(const TrackHeader& header) {
    const std::uint16_t size = load_u16_le(&header.bytes[TRACK_SIZE_OFFSET]);
    return static_cast<std::uint16_t>(size - TRACK_HEADER_SIZE);
}

// Event byte count of a G36 track, in 32-bit arithmetic as the format stores
// it: a size below 46 wraps to a huge count.
std::size_t event_byte_count(const G36TrackHeader& header) {
    const std::uint32_t size = load_u32_le(&header.bytes[G36_TRACK_SIZE_OFFSET]);
    return static_cast<std::uint32_t>(size - G36_TRACK_HEADER_SIZE);
}

// The first step of a growing read: small next to the largest G36 track, and
// larger than any RCP track.
constexpr std::size_t FIRST_READ = std::size_t{1} << 16;

// Reads count bytes into the front of bytes. The buffer is enlarged only as
// far as the bytes read so far justify (to twice them, or the first step), so
// a count that the file does not hold costs at most about twice the bytes the
// file still had. A buffer already large enough is used as it is.
bool read_growing(std::FILE* input, std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t target = std::min(count, std::max({bytes.size(), 2 * done, FIRST_READ}));
        if (bytes.size() < target) {
            bytes.resize(target);
        }
        if (!read_exactly(input, bytes.data() + done, target - done)) {
            return false;
        }
        done = target;
    }
    return true;
}

// A track's header, and from its size field the event byte count, checked
// against the format's largest track before any event byte is read.
template <typename Track>
FileFailure read_track_header(std::FILE* input, Track& track, std::size_t max_event_bytes) {
    if (!read_exactly(input, track.header.bytes.data(), track.header.bytes.size())) {
        return FileFailure::read_failure;
    }
    const std::size_t count = event_byte_count(track.header);
    if (count > max_event_bytes) {
        return FileFailure::too_large;
    }
    track.event_byte_count = count;
    return FileFailure::none;
}

template <typename Track>
FileFailure write_header_and_events(std::FILE* output, const Track& track, std::size_t count) {
    return write_exactly(output, track.header.bytes.data(), track.header.bytes.size()) &&
                   write_exactly(output, track.events.data(), count)
               ? FileFailure::none
               : FileFailure::write_failure;
}

bool has_magic(const FileHeader& header, const char* magic, std::size_t size) {
    return std::memcmp(&header.bytes[0], magic, size) == 0;
}

}  // namespace

FileHandle open_input(const std::string& name) {
    return FileHandle(platform::open_file(name, "rb"));
}

OutputFile open_output(const std::string& name) {
    OutputFile output;
    if (!platform::may_write(name)) {
        return output;  // a read-only file is not truncated
    }
    output.file = FileHandle(platform::open_file(name, "wb"));
    if (!output.file) {
        return output;
    }
    if (const std::size_t size = platform::write_buffer_size(output.file.get()); size != 0) {
        output.buffer.reset(new char[size]);  // left uninitialised: the stream fills it
        if (std::setvbuf(output.file.get(), output.buffer.get(), _IOFBF, size) != 0) {
            output.buffer.reset();  // the stream keeps the buffer it has
        }
    }
    return output;
}

FileFailure read_file_header(std::FILE* input, FileHeader& header) {
    if (!read_exactly(input, header.bytes.data(), FILE_HEADER_SIZE)) {
        return FileFailure::read_failure;
    }
    static_assert(MAGIC_OFFSET == 0 && G36_MAGIC_OFFSET == 0);
    if (has_magic(header, MAGIC, MAGIC_SIZE)) {
        header.format = SongFormat::rcp;
        return FileFailure::none;
    }
    if (!has_magic(header, G36_MAGIC, G36_MAGIC_SIZE)) {
        return FileFailure::not_rcp;
    }
    header.format = SongFormat::g36;
    if (!read_exactly(input, &header.bytes[FILE_HEADER_SIZE], G36_FILE_HEADER_SIZE - FILE_HEADER_SIZE)) {
        return FileFailure::read_failure;
    }
    return FileFailure::none;
}

bool begins_as_song(std::FILE* input) {
    static_assert(MAGIC_SIZE <= G36_MAGIC_SIZE);
    char start[G36_MAGIC_SIZE];
    const std::size_t got = std::fread(start, 1, G36_MAGIC_SIZE, input);
    return (got >= MAGIC_SIZE && std::memcmp(start, MAGIC, MAGIC_SIZE) == 0) ||
           (got == G36_MAGIC_SIZE && std::memcmp(start, G36_MAGIC, G36_MAGIC_SIZE) == 0);
}

FileFailure write_file_header(std::FILE* output, const FileHeader& header) {
    return write_exactly(output, header.bytes.data(), file_header_size(header)) ? FileFailure::none
                                                                                 : FileFailure::write_failure;
}

unsigned track_count(const FileHeader& header) {
    const unsigned count = header.format == SongFormat::g36 ? load_u16_le(&header.bytes[G36_TRACK_COUNT_OFFSET])
                                                            : header.bytes[TRACK_COUNT_OFFSET];
    return count == 0 ? DEFAULT_TRACK_COUNT : count;
}

FileFailure read_track(std::FILE* input, TrackBuffer& track) {
    const FileFailure header = read_track_header(input, track, MAX_EVENT_BYTES);
    if (header != FileFailure::none) {
        return header;
    }
    return read_exactly(input, track.events.data(), track.event_byte_count) ? FileFailure::none
                                                                            : FileFailure::read_failure;
}

FileFailure write_track(std::FILE* output, const TrackBuffer& track) {
    return write_header_and_events(output, track, std::min(event_byte_count(track.header), MAX_EVENT_BYTES));
}

FileFailure read_track(std::FILE* input, G36TrackBuffer& track) {
    const FileFailure header = read_track_header(input, track, G36_MAX_EVENT_BYTES);
    if (header != FileFailure::none) {
        return header;
    }
    return read_growing(input, track.events, track.event_byte_count) ? FileFailure::none
                                                                     : FileFailure::read_failure;
}

FileFailure write_track(std::FILE* output, const G36TrackBuffer& track) {
    return write_header_and_events(output, track, std::min(event_byte_count(track.header), track.events.size()));
}

FileFailure close_output(OutputFile output) {
    std::FILE* file = output.file.release();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return flushed && closed ? FileFailure::none : FileFailure::write_failure;
}

}  // namespace swaygen
