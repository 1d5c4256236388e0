// Writes the largest song swaygen takes: 36 tracks of 49152 event bytes each.
// With "looped", every track's events are one loop that plays ten times, so
// that the song as played is ten times as long.
// make_big_song OUTPUT [looped]
#include <cstdio>
#include <exception>
#include <string_view>

#include "big_track.h"
#include "song_builder.h"

int main(int argc, char** argv) {
    const bool looped = argc == 3 && std::string_view(argv[2]) == "looped";
    if (argc != 2 && !looped) {
        std::fputs("usage: make_big_song OUTPUT [looped]\n", stderr);
        return 1;
    }
    constexpr unsigned TRACKS = 36;
    swaygen::songs::SongPlan song;
    song.title = "Driftwell benchmark";
    song.track_count_byte = TRACKS;
    const auto events = looped ? swaygen::bench::looped_track_events(10) : swaygen::bench::full_track_events();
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
