/*
 * Keeps three byte strings in memory, writes them to the current folder before a run and compares
 * the files with them afterwards. Laying out, checking and counting all go through the one list in
 * fixtures(), so an entry added there reaches all three. The caller must already be inside its
 * private folder, since laying out empties the current one first.
 */
#include "fixtures.h"

#include <filesystem>
#include <iterator>
#include <vector>

#include "fuzz_support.h"
#include "song_builder.h"

namespace swaygen::fuzz {

namespace {

const Bytes& demo_bytes() {
    static const Bytes bytes = songs::make_song(songs::demo_song());
    return bytes;
}

const Bytes& small_bytes() {
    static const Bytes bytes = [] {
        songs::SongPlan song;
        song.track_count_byte = 2;
        song.tracks = {songs::TrackPlan{0, songs::join({songs::note(60, 48, 40, 100), songs::measure_end(),
                                                        songs::note(62, 0, 50, 90), songs::track_end()}),
                                        std::nullopt, "one"},
                       songs::TrackPlan{1, songs::track_end(), std::nullopt, "two"}};
        return songs::make_song(song);
    }();
    return bytes;
}

const Bytes& not_a_song() {
    static const Bytes bytes = {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'};
    return bytes;
}

// The reference stays valid because the bytes are function-local statics, which last until the
// program ends.
struct Fixture {
    const char* name;
    const Bytes& bytes;
};

std::vector<Fixture> fixtures() {
    return {{"song.rcp", demo_bytes()}, {"b.rcp", small_bytes()}, {"x", not_a_song()}};
}

}  // namespace

void lay_out_fixtures() {
    clear_current_folder();
    for (const Fixture& f : fixtures()) {
        write_whole(f.name, f.bytes.data(), f.bytes.size());
    }
}

void check_fixtures(const std::string& input_name, const std::string& output_name) {
    // Going through c_str() cuts the name at its first NUL byte.
    const std::string input = input_name.c_str();
    const std::string output = output_name.c_str();
    Bytes now;
    for (const Fixture& f : fixtures()) {
        if (f.name == output && f.name != input) {
            continue;
        }
        check(read_whole(f.name, now) && now == f.bytes, "a file that was not the output changed");
    }
}

void check_only_fixtures() {
    // Empty names match no fixture, so all are compared. With each known to be there, an equal
    // count of entries rules out extra files.
    check_fixtures("", "");
    const auto entries = std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator());
    check(entries == static_cast<std::ptrdiff_t>(fixtures().size()), "a file was made besides the fixtures");
}

}  // namespace swaygen::fuzz
