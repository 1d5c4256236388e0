// Writes the bundled example song: make_demo examples/demo.rcp
#include <cstdio>
#include <exception>

#include "song_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_demo OUTPUT\n", stderr);
        return 1;
    }
    try {
        swaygen::songs::write_file(argv[1], swaygen::songs::make_song(swaygen::songs::demo_song()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_demo: %s\n", error.what());
        return 1;
    }
    return 0;
}
