// A song turned into a Standard MIDI File: the whole song as played, read
// from an RCP/R36 or G36/G18 file and written as format 1, with a summary of
// what was played for the program that asked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rcp/track_stream.h"

namespace swaygen::play {

struct MidiOptions {
    // How often an endless loop plays before the track goes on past it.
    unsigned endless_loop_plays = 2;
    // Where a track is cut: the number of its events played (each stored
    // event met counts). The program keeps the default; tests and fuzzing
    // lower it.
    std::uint64_t max_played_events = std::uint64_t{1} << 20;
    // Where the song is cut: the events of all its tracks played, counted
    // the same way (a G36 song of 65535 tracks, each at the bound above,
    // would play for hours). The track that reaches it is cut there, every
    // track after it where it starts. Sixteen tracks at the bound; the
    // largest RCP song with its notes looped ten times plays 4.4 million.
    std::uint64_t max_song_played_events = std::uint64_t{1} << 24;
};

// A place in the song: a track (1-based, in file order) and a measure there
// (1-based, counted as played).
struct SongPlace {
    unsigned track = 0;
    std::uint64_t measure = 0;
};

struct MidiSummary {
    // The title's bytes as stored (Shift_JIS), trailing blanks dropped.
    std::string title;
    // The played length at the tempo map.
    std::uint64_t length_microseconds = 0;
    unsigned tracks_with_notes = 0;
    std::uint64_t notes = 0;
    // Each endless loop met, where it starts; each plays endless_loop_plays times.
    std::vector<SongPlace> endless_loops;
    unsigned endless_loop_plays = 0;
    // Stored-measure jumps that were not followed.
    std::vector<SongPlace> measures_not_followed;
    // Tracks cut at the bound on played events, of the track or the song,
    // where they were cut.
    std::vector<SongPlace> tracks_cut;
    // A tempo or tick count of 0 in the header, played as 120 and 48; a tick
    // count above what a MIDI file can say is played as 48 too.
    bool tempo_defaulted = false;
    bool ticks_defaulted = false;
    unsigned stored_ticks_per_quarter = 0;  // the header's tick count
    // The CM6 and GSD control files the header names (RCP), as stored; they
    // are not read.
    std::string cm6_file;
    std::string gsd_file;
};

// Reads the song from input (a file that can be read twice: the tempo map is
// gathered from every track before the first track is written) and writes
// the MIDI file to output. What cannot be read is reported as the track
// streaming reports it; a song of more tracks than a MIDI file holds with its
// conductor as too_many_tracks; a failed write as write_failure.
FileFailure write_midi(std::FILE* input, std::FILE* output, const MidiOptions& options, MidiSummary& summary);

}  // namespace swaygen::play
