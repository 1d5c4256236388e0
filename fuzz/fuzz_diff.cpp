// Fuzz target: swaygen-diff on two songs made from one input. The first byte
// says whether a picture is drawn (bit 0) and how many changes follow (bits
// 1..3); each change is 4 bytes, an offset (3 bytes, little-endian, taken
// modulo the song's size) and a value that the byte there is XORed with. The
// rest of the input is the original song; the changed copy is that song with
// the changes. The run goes through swaygen::diff::run_diff with real files
// in a private folder, and its status and table are checked against what a
// plainly written reader of the original finds at the changed bytes.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diff/diff.h"
#include "fuzz_support.h"
#include "song_reader.h"
#include "xml_reader.h"

namespace swaygen::fuzz {
namespace {

constexpr const char* ORIGINAL = "original.song";
constexpr const char* CHANGED = "changed.song";
constexpr const char* PICTURE = "changes.svg";
constexpr std::size_t CHANGE_SIZE = 4;

struct Input {
    bool picture = false;
    Bytes original;
    Bytes changed;
};

Input split(const std::uint8_t* data, std::size_t size) {
    Input input;
    if (size == 0) {
        return input;
    }
    input.picture = (data[0] & 1) != 0;
    const std::size_t changes = (data[0] >> 1) & 7;
    const std::size_t song_start = std::min(size, 1 + changes * CHANGE_SIZE);
    input.original.assign(data + song_start, data + size);
    input.changed = input.original;
    for (std::size_t c = 0; c < changes && !input.changed.empty() && 1 + (c + 1) * CHANGE_SIZE <= size; ++c) {
        const std::uint8_t* change = data + 1 + c * CHANGE_SIZE;
        const std::size_t offset =
            (std::size_t{change[0]} | (std::size_t{change[1]} << 8) | (std::size_t{change[2]} << 16)) % input.changed.size();
        input.changed[offset] ^= change[3];
    }
    return input;
}

// The offsets of the bytes swaygen may change in the song: all but the code
// of every note before its track's TRACK_END.
std::set<std::size_t> changeable_bytes(const testing::ReadSong& song) {
    std::set<std::size_t> changeable;
    for (const testing::ReadTrack& track : song.tracks) {
        for (const testing::ReadNote& note : track.notes) {
            const std::size_t at = track.offset + song.track_header_size + note.event * song.event_size;
            for (std::size_t b = 1; b < song.event_size; ++b) {
                changeable.insert(at + b);
            }
        }
    }
    return changeable;
}

// The status the two files call for: 2 where the original is no song or a
// byte differs that swaygen never changes, 1 where only changeable bytes
// differ, 0 where none differs before the end of the last track.
int expected_status(const Input& input, const testing::ReadSong* song) {
    if (song == nullptr) {
        return 2;
    }
    const std::set<std::size_t> changeable = changeable_bytes(*song);
    int status = 0;
    for (std::size_t i = 0; i < song->end; ++i) {
        if (input.original[i] != input.changed[i]) {
            if (changeable.count(i) == 0) {
                return 2;
            }
            status = 1;
        }
    }
    return status;
}

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
        out.push_back(line.substr(from, tab - from));
    }
    out.push_back(line.substr(from));
    return out;
}

// The TSV's rows: a track's notes as the reader counts them, and every count
// of changed notes within them.
void check_table(const std::string& tsv, const testing::ReadSong& song) {
    std::istringstream lines(tsv);
    std::string line;
    std::getline(lines, line);
    check(line.starts_with("track\tnotes\t"), "the TSV has its header row");
    unsigned long total = 0;
    for (std::size_t t = 0; t < song.tracks.size(); ++t) {
        if (song.tracks[t].notes.empty()) {
            continue;
        }
        check(static_cast<bool>(std::getline(lines, line)), "a row per track with notes");
        const std::vector<std::string> row = cells(line);
        check(row.size() == 10 && row[0] == std::to_string(t + 1), "the row of the next track with notes");
        const unsigned long notes = std::stoul(row[1]);
        check(notes == song.tracks[t].notes.size(), "the row counts the track's notes");
        for (const std::size_t column : {std::size_t{2}, std::size_t{6}, std::size_t{7}}) {
            check(std::stoul(row[column]) <= notes, "changed notes within the notes");
        }
        total += notes;
    }
    check(static_cast<bool>(std::getline(lines, line)), "the row of the whole song");
    const std::vector<std::string> all = cells(line);
    check(all.size() == 10 && all[0] == "all" && std::stoul(all[1]) == total && all[9].empty(), "the row all");
    check(!std::getline(lines, line), "nothing after the row all");
}

void check_picture(const testing::ReadSong& song) {
    Bytes bytes;
    check(read_whole(PICTURE, bytes), "the picture is written");
    std::vector<testing::XmlElement> elements;
    try {
        elements = testing::parse_xml(std::string(bytes.begin(), bytes.end()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        broken("the picture is well-formed XML");
    }
    std::size_t notes = 0;
    for (const testing::ReadTrack& track : song.tracks) {
        notes += track.notes.size();
    }
    std::size_t drawn = 0;  // filled notes of the detailed views
    for (const testing::XmlElement& element : elements) {
        if (element.name == "rect" && element.parent >= 0) {
            const auto& group = elements[static_cast<std::size_t>(element.parent)].attributes;
            const auto id = group.find("id");
            drawn += id != group.end() && id->second.starts_with("changed-notes-") ? 1 : 0;
        }
    }
    check(drawn <= notes, "the picture draws no more changed notes than there are notes");
}

}  // namespace
}  // namespace swaygen::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    swaygen::fuzz::make_private_folder("diff");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swaygen;
    using namespace swaygen::fuzz;
    const Input input = split(data, size);
    InPrivateFolder in_folder;
    clear_current_folder();
    write_whole(ORIGINAL, input.original.data(), input.original.size());
    write_whole(CHANGED, input.changed.data(), input.changed.size());
    std::vector<std::string> args = {"--tsv", ORIGINAL, CHANGED};
    if (input.picture) {
        args.insert(args.begin(), {"--svg", PICTURE});
    }
    std::ostringstream out;
    std::ostringstream err;
    CharsetChoice charsets;
    const int status = diff::run_diff(args, out, err, charsets);

    std::optional<testing::ReadSong> song;
    try {
        song = testing::read_song(input.original);
    } catch (const std::exception&) {
        song.reset();
    }
    check(status == expected_status(input, song ? &*song : nullptr), "the status the changed bytes call for");
    if (status == 2) {
        check(out.str().empty(), "nothing on standard output for trouble");
        check(!err.str().empty() && err.str().back() == '\n' &&
                  err.str().find('\n') == err.str().size() - 1,
              "one line on standard error for trouble");
        check(!file_exists(PICTURE), "no picture for trouble");
        return 0;
    }
    check(err.str().empty(), "nothing on standard error");
    check_table(out.str(), *song);
    if (input.picture) {
        check_picture(*song);
    }
    return 0;
}
