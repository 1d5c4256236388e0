// The largest song swaygen takes: 36 tracks of 49152 event bytes each. With
// loops, each track's notes are played that many times by a loop around them
// (the track keeps its 49152 bytes), for timing the song as played. The song
// of chords has loops and stored measures of its own, as real songs do.
#pragma once

#include <cstdint>

#include "big_track.h"
#include "song_builder.h"

namespace swaygen::bench {

// The full track's events with the last two events before its TRACK_END
// given to a loop start in front and a loop end behind.
inline songs::Bytes looped(songs::Bytes events, unsigned loops) {
    constexpr std::uint8_t LOOP_START = 0xF9;
    constexpr std::uint8_t LOOP_END = 0xF8;
    events.resize(events.size() - 3 * EVENT_SIZE);
    return songs::join({songs::event(LOOP_START, 0, 0, 0), events,
                        songs::event(LOOP_END, static_cast<std::uint8_t>(loops), 0, 0), songs::track_end()});
}

// loops 0: no loop; 1..126 the loop's count. chords: every track the one of
// chords in loops and stored measures instead.
inline songs::Bytes big_song(unsigned loops, bool chords = false) {
    constexpr unsigned TRACKS = 36;
    songs::SongPlan song;
    song.title = "Driftwell benchmark";
    song.track_count_byte = TRACKS;
    auto events = chords ? chord_track_events() : full_track_events();
    if (loops > 0) {
        events = looped(events, loops);
    }
    for (unsigned t = 0; t < TRACKS; ++t) {
        song.tracks.push_back(songs::TrackPlan{static_cast<std::uint8_t>(t % 16), events, std::nullopt, "full"});
    }
    return songs::make_song(song);
}

}  // namespace swaygen::bench
