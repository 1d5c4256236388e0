// The Standard MIDI File of a performance: format 1, one chunk for the
// conductor (title, comment lines, time and key signatures, tempo map) and
// one per song track, in file order. Times are ticks at the song's ticks per
// quarter note.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "play/performance.h"

namespace swaygen::play {

using Bytes = std::vector<std::uint8_t>;

// MThd with format 1, the number of track chunks and the division.
Bytes smf_header(unsigned track_chunks, unsigned ticks_per_quarter);
// The MTrk chunk of the conductor, its texts in text.
Bytes conductor_chunk(const Conductor& conductor, TextEncoding text);
// A note written, to be ended: its end tick, then its message, its channel
// (with the port) and its key in one word, which orders notes that end at
// one tick as played; whole words, as the list of them moves them.
struct NoteEnd {
    std::uint64_t tick = 0;
    std::uint64_t note = 0;  // message << 16 | channel << 8 | key

    NoteEnd(std::uint64_t end, std::uint32_t message, std::uint8_t channel, std::uint8_t key)
        : tick(end), note(std::uint64_t{message} << 16 | unsigned{channel} << 8 | key) {}
    std::uint8_t channel() const { return static_cast<std::uint8_t>(note >> 8); }
    std::uint8_t key() const { return static_cast<std::uint8_t>(note); }
};

// What making a track's chunk needs, kept from one track to the next so that
// no track allocates again: the written order of its messages where they
// need a sort, the notes sounding.
struct ChunkRoom {
    std::vector<std::uint32_t> order;
    std::vector<NoteEnd> sounding;
};

// The MTrk chunk of one track, appended to out: its name, its port wherever it
// changes, each note as a note-on at its tick and a note-on of velocity 0 at
// its end (a note of velocity 0 is not sent), and the other messages at
// their ticks, under running status. Its name and text events in text.
// Returns whether it holds more than the name and the port.
bool track_chunk(const PlayedTrack& track, TextEncoding text, ChunkRoom& room, Bytes& out);

// The same chunk for a track without endless loops, written as play(sink)
// plays it into track with the sink in its options: no list of the
// track's messages is kept between playing and writing.
bool track_chunk_as_played(PlayedTrack& track, TextEncoding text, ChunkRoom& room, Bytes& out,
                           const std::function<void(MessageSink&)>& play);

}  // namespace swaygen::play
