// A plainly written reader of whole song files for the tests: each track's
// notes as swaygen's walk sees them (up to the first TRACK_END, measures from
// 1, time by the steps of events below 0xF0), read straight from the bytes
// with their offsets spelled out, apart from the tool's own track streaming
// and walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace swaygen::testing {

struct ReadNote {
    std::size_t event = 0;  // from 0
    std::int64_t measure = 1;
    std::uint8_t key = 0;
    std::uint32_t step = 0;
    std::uint32_t gate = 0;
    std::uint8_t velocity = 0;
    std::uint64_t time = 0;  // ticks from the track's start
};

struct ReadTrack {
    std::size_t offset = 0;  // of its track header in the file
    std::vector<ReadNote> notes;
    // The times at which measures 2, 3, ... start, and the ticks up to the
    // first TRACK_END.
    std::vector<std::uint64_t> measure_starts;
    std::uint64_t length = 0;
};

struct ReadSong {
    bool g36 = false;
    std::size_t header_size = 0;  // of the file header; the tracks follow it
    std::size_t track_header_size = 0;
    std::size_t event_size = 0;
    std::vector<ReadTrack> tracks;
    std::size_t end = 0;  // where the last track ends; bytes after it belong to no track
};

// Throws std::runtime_error where the bytes are not a whole song as swaygen
// reads it: a short or unknown header, a file that ends inside a track, or a
// track larger than the format takes (49152 event bytes, 16 MiB for G36).
ReadSong read_song(const std::vector<std::uint8_t>& file);

}  // namespace swaygen::testing
