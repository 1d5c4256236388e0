// Writes the largest song swaygen takes: 36 tracks of 49152 event bytes each.
// With LOOPS, each track's notes are played that many times by a loop around
// them (the track keeps its 49152 bytes), for timing the song as played.
// make_big_song OUTPUT [LOOPS]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "big_track.h"
#include "song_builder.h"

namespace {

constexpr std::uint8_t LOOP_START = 0xF9;
constexpr std::uint8_t LOOP_END = 0xF8;

// The full track's events with the last two events before its TRACK_END
// given to a loop start in front and a loop end behind.
swaygen::songs::Bytes looped(swaygen::songs::Bytes events, unsigned loops) {
    namespace songs = swaygen::songs;
    events.resize(events.size() - 3 * swaygen::EVENT_SIZE);
    return songs::join({songs::event(LOOP_START, 0, 0, 0), events,
                        songs::event(LOOP_END, static_cast<std::uint8_t>(loops), 0, 0), songs::track_end()});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: make_big_song OUTPUT [LOOPS]\n", stderr);
        return 1;
    }
    const long loops = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (argc == 3 && (loops < 1 || loops > 126)) {
        std::fputs("make_big_song: LOOPS is 1..126\n", stderr);
        return 1;
    }
    constexpr unsigned TRACKS = 36;
    swaygen::songs::SongPlan song;
    song.title = "Driftwell benchmark";
    song.track_count_byte = TRACKS;
    auto events = swaygen::bench::full_track_events();
    if (loops > 0) {
        events = looped(events, static_cast<unsigned>(loops));
    }
    for (unsigned t = 0; t < TRACKS; ++t) {
        song.tracks.push_back(swaygen::songs::TrackPlan{static_cast<std::uint8_t>(t % 16), events, std::nullopt, "full"});
    }
    try {
        swaygen::songs::write_file(argv[1], swaygen::songs::make_song(song));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_big_song: %s\n", error.what());
        return 1;
    }
    return 0;
}
