// The Standard MIDI File of a performance: format 1, one chunk for the
// conductor (title, comment lines, time and key signatures, tempo map) and
// one per song track, in file order. Times are ticks at the song's ticks per
// quarter note.
#pragma once

#include <cstdint>
#include <vector>

#include "play/performance.h"

namespace swaygen::play {

using Bytes = std::vector<std::uint8_t>;

// MThd with format 1, the number of track chunks and the division.
Bytes smf_header(unsigned track_chunks, unsigned ticks_per_quarter);
// The MTrk chunk of the conductor.
Bytes conductor_chunk(const Conductor& conductor);
// The MTrk chunk of one track: its name, its port wherever it changes, each
// note as a note-on at its tick and a note-off at its end (a note of
// velocity 0 is not sent), and the other messages at their ticks.
Bytes track_chunk(const PlayedTrack& track);

}  // namespace swaygen::play
