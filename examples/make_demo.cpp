// Writes a bundled example song: make_demo examples/demo.rcp, or the G36 one
// with make_demo examples/demo.g36 (chosen by the name's extension).
#include <cstdio>
#include <exception>
#include <string>

#include "song_builder.h"

namespace {

// Looks at what follows the last dot, with ASCII letters raised by hand so that the locale plays
// no part: "demo.g36" gives "G36". Without a dot the answer is false.
bool names_g36(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return extension == "G36" || extension == "G18";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_demo OUTPUT (.rcp, or .g36 for the G36 song)\n", stderr);
        return 1;
    }
    namespace songs = swaygen::songs;
    // Building the song is inside the try as well as writing it, so an exception from either ends
    // with a message and status 1.
    try {
        const songs::SongPlan song = names_g36(argv[1]) ? songs::g36_demo_song() : songs::demo_song();
        songs::write_file(argv[1], songs::make_song(song));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_demo: %s\n", error.what());
        return 1;
    }
    return 0;
}
