// A small Standard MIDI File reader for checking what a player made of a song:
// formats 0 and 1, running status, note-on with velocity 0 read as note-off.
// It gives the notes with absolute tick times, and every event of every
// track as its bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace swaygen::smf {

struct SmfError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Note {
    unsigned track = 0;     // chunk index, 0-based
    unsigned channel = 0;   // 0..15
    unsigned key = 0;       // 0..127
    unsigned velocity = 0;  // of the note-on, 1..127
    long start = 0;         // absolute ticks from the track start
    long end = 0;           // tick of the matching note-off
};

// One event of a track at its absolute tick: a channel message as status and
// data bytes (running status filled in), a meta event as FF, its type and its
// data (the length left out), a system exclusive event as F0 or F7 and the
// bytes after its length. The track's end is FF 2F.
struct Message {
    long time = 0;
    std::vector<std::uint8_t> bytes;
};

struct Song {
    unsigned format = 0;
    unsigned division = 0;  // ticks per quarter note
    // Sorted by start, then channel, key and end.
    std::vector<Note> notes;
    // Note-offs with no sounding note of their channel and key.
    unsigned stray_note_offs = 0;
    // Note-ons still sounding at the end of their track; not in notes.
    unsigned unterminated_notes = 0;
    // Each track chunk's events in file order.
    std::vector<std::vector<Message>> tracks;
};

// Throws SmfError for a malformed file or one with SMPTE time division.
// Overlapping notes of one channel and key end first-in, first-out.
//
// TiMidity++ writes the time signature of an RCP song as FF 58 04 nn dd:
// the length says 4 but only numerator and denominator follow, the clocks
// and 32nds byte pair never being written. A time signature is taken that way
// when its standard 4-byte reading leaves the rest of the track unreadable.
Song read_smf(const std::vector<std::uint8_t>& bytes);

}  // namespace swaygen::smf
