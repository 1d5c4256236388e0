// Writes the largest song swaygen takes: 36 tracks of 49152 event bytes each.
// With LOOPS, each track's notes are played that many times by a loop around
// them (the track keeps its 49152 bytes), for timing the song as played. With
// chords, the tracks are shaped like real songs: three-note chords with legato
// gates, a loop around every four measures, FCs to earlier measures.
// make_big_song OUTPUT [LOOPS | chords]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "big_song.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: make_big_song OUTPUT [LOOPS | chords]\n", stderr);
        return 1;
    }
    const bool chords = argc == 3 && std::string_view(argv[2]) == "chords";
    const long loops = argc == 3 && !chords ? std::strtol(argv[2], nullptr, 10) : 0;
    if (argc == 3 && !chords && (loops < 1 || loops > 126)) {
        std::fputs("make_big_song: LOOPS is 1..126\n", stderr);
        return 1;
    }
    try {
        swaygen::songs::write_file(argv[1], swaygen::bench::big_song(static_cast<unsigned>(loops), chords));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_big_song: %s\n", error.what());
        return 1;
    }
    return 0;
}
