// A song held in memory as it is stored: read once from an input that cannot
// be read again (a pipe, a terminal) within a bound on its size, and its
// header and tracks found in those bytes, for the player to walk as often as
// it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "rcp/track_stream.h"

namespace swaygen::play {

// The most bytes a song may hold: every event the song's bound on played
// events may reach, in the larger G36 layout, and more. A larger input is
// refused as too large before it is held.
inline constexpr std::size_t MAX_SONG_BYTES = std::size_t{1} << 27;

// The view of one stored track the player walks.
struct StoredTrack {
    const std::uint8_t* header = nullptr;
    const std::uint8_t* events = nullptr;
    std::size_t event_bytes = 0;
};

struct StoredSong {
    FileHeader header;
    // The tracks the header counts, and those the file holds (fewer where
    // the file ends before them).
    unsigned tracks_counted = 0;
    std::vector<StoredTrack> tracks;
};

// Reads input from where it stands to its end. too_large past MAX_SONG_BYTES.
FileFailure read_song_bytes(std::FILE* input, std::vector<std::uint8_t>& bytes);

// Finds the header and the tracks in bytes, which must outlive song. As the
// track streaming says: read_failure for a header cut short or a track whose
// events run past the end, not_rcp without either magic, too_large for a
// track larger than its layout allows. The file may end where a track would
// begin: the tracks before it are the song's.
FileFailure find_stored_song(const std::vector<std::uint8_t>& bytes, StoredSong& song);

}  // namespace swaygen::play
