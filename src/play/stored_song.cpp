/*
 * Reads a whole song into one byte vector, then walks it to locate the header and each track. The
 * header is copied out, while tracks are recorded as pointers into the vector, so the bytes must
 * stay unmoved and unchanged while those views are in use. Sizes stored in the file are compared
 * with the bytes left before the walk moves past them.
 */
#include "play/stored_song.h"

#include <algorithm>
#include <cstring>

namespace swaygen::play {

namespace {

// The first step of a growing read, and the most any step adds at once.
constexpr std::size_t FIRST_READ = std::size_t{1} << 16;
constexpr std::size_t LARGEST_READ = std::size_t{1} << 24;

bool has_magic(const std::vector<std::uint8_t>& bytes, const char* magic, std::size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

// The event bytes a track header's size field announces, in the format's
// arithmetic: a size below the header's own wraps to a huge count.
std::size_t event_bytes_of(const std::uint8_t* header, SongFormat format) {
    if (format == SongFormat::g36) {
        // The cast keeps the wrap at the width of the size field: a G36 size one below the
        // header's gives 0xFFFFFFFF, an RCP one 65535.
        return static_cast<std::uint32_t>(load_u32_le(header + G36_TRACK_SIZE_OFFSET) - G36_TRACK_HEADER_SIZE);
    }
    return static_cast<std::uint16_t>(load_u16_le(header + TRACK_SIZE_OFFSET) - TRACK_HEADER_SIZE);
}

}  // namespace

FileFailure read_song_bytes(std::FILE* input, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::size_t done = 0;
    // The buffer doubles from 64 KiB, then grows by 16 MiB a step; a read that exactly fills it
    // goes round again, and only a short one ends the loop.
    while (true) {
        // One byte past the bound shows a larger input.
        const std::size_t room = std::min(MAX_SONG_BYTES + 1, done + std::clamp(done, FIRST_READ, LARGEST_READ));
        bytes.resize(room);
        const std::size_t got = std::fread(bytes.data() + done, 1, room - done, input);
        done += got;
        if (done > MAX_SONG_BYTES) {
            bytes.clear();
            return FileFailure::too_large;
        }
        if (done < room) {
            bytes.resize(done);
            return std::ferror(input) != 0 ? FileFailure::read_failure : FileFailure::none;
        }
    }
}

FileFailure find_stored_song(const std::vector<std::uint8_t>& bytes, StoredSong& song) {
    song.tracks.clear();
    // Checked before the magic, so a very short input is a read_failure whatever it holds.
    if (bytes.size() < FILE_HEADER_SIZE) {
        return FileFailure::read_failure;
    }
    static_assert(MAGIC_OFFSET == 0 && G36_MAGIC_OFFSET == 0);
    if (has_magic(bytes, MAGIC, MAGIC_SIZE)) {
        song.header.format = SongFormat::rcp;
    } else if (has_magic(bytes, G36_MAGIC, G36_MAGIC_SIZE)) {
        song.header.format = SongFormat::g36;
    } else {
        return FileFailure::not_rcp;
    }
    const std::size_t header_size = file_header_size(song.header);
    if (bytes.size() < header_size) {
        return FileFailure::read_failure;
    }
    std::copy_n(bytes.begin(), header_size, song.header.bytes.begin());
    song.tracks_counted = track_count(song.header);
    const bool g36 = song.header.format == SongFormat::g36;
    const std::size_t track_header_size = g36 ? G36_TRACK_HEADER_SIZE : TRACK_HEADER_SIZE;
    const std::size_t max_event_bytes = g36 ? G36_MAX_EVENT_BYTES : MAX_EVENT_BYTES;
    std::size_t at = header_size;
    for (unsigned t = 0; t < song.tracks_counted && at < bytes.size(); ++t) {
        // The loop condition keeps at below the size, so this subtraction cannot wrap; passing
        // this check does the same for the one after the header.
        if (bytes.size() - at < track_header_size) {
            return FileFailure::read_failure;
        }
        const std::uint8_t* header = bytes.data() + at;
        const std::size_t event_bytes = event_bytes_of(header, song.header.format);
        // Tested before the bytes left, so an oversized track that is also cut short reports
        // too_large.
        if (event_bytes > max_event_bytes) {
            return FileFailure::too_large;
        }
        at += track_header_size;
        if (bytes.size() - at < event_bytes) {
            return FileFailure::read_failure;
        }
        song.tracks.push_back(StoredTrack{header, bytes.data() + at, event_bytes});
        at += event_bytes;
    }
    return FileFailure::none;
}

}  // namespace swaygen::play
