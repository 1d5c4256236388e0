/*
 * Parses an RCP or G36 song independently of the builder, with the layout numbers written out
 * here. read_song picks the format by its magic, then walks the tracks, each starting where the
 * size field of the one before says it ends. Malformed headers and sizes throw std::runtime_error.
 */
#include "song_reader.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace swaygen::testing {

namespace {

unsigned u16(const std::uint8_t* p) {
    return p[0] + 256u * p[1];
}

std::uint32_t u32(const std::uint8_t* p) {
    return u16(p) + 65536u * u16(p + 2);
}

ReadTrack read_track(const std::vector<std::uint8_t>& file, std::size_t at, bool g36, std::size_t& next) {
    const std::size_t header = g36 ? 46 : 44;
    if (at + header > file.size()) {
        throw std::runtime_error("a track header runs past the end at " + std::to_string(at));
    }
    const std::size_t size = g36 ? u32(&file[at]) : u16(&file[at]);
    const std::size_t largest = g36 ? 16777216 : 49152;
    // The lower bound is tested first because size - header is unsigned and would wrap for a
    // smaller size.
    if (size < header || size - header > largest || at + size > file.size()) {
        throw std::runtime_error("a track of size " + std::to_string(size) + " at " + std::to_string(at));
    }
    ReadTrack track;
    track.offset = at;
    const std::size_t event_size = g36 ? 6 : 4;
    std::int64_t measure = 1;
    std::uint64_t time = 0;
    // Only whole events are read; leftover bytes and anything after the end marker are ignored.
    for (std::size_t e = 0; (e + 1) * event_size <= size - header; ++e) {
        const std::uint8_t* event = &file[at + header + e * event_size];
        const std::uint8_t code = event[0];
        if (code == 0xFE) {
            break;
        }
        if (code == 0xFC || code == 0xFD) {
            ++measure;
            // Holds the starts of measures after the first: a closed 192-tick measure adds 192.
            track.measure_starts.push_back(time);
        }
        // RCP: code, step, gate, velocity; G36: code, velocity, step (2), gate (2).
        const std::uint32_t step = g36 ? u16(event + 2) : event[1];
        if (code < 0x80) {
            track.notes.push_back(
                ReadNote{e, measure, code, step, g36 ? u16(event + 4) : event[2], g36 ? event[1] : event[3], time});
        }
        // Added after the note is recorded, so a note's time is its start and step-0 notes share
        // it with the next event. Codes from 0xF0 up take no time.
        time += code < 0xF0 ? step : 0;
    }
    track.length = time;
    next = at + size;
    return track;
}

}  // namespace

ReadSong read_song(const std::vector<std::uint8_t>& file) {
    ReadSong song;
    if (file.size() >= 31 && std::memcmp(file.data(), "COME ON MUSIC RECOMPOSER RCP3.0", 31) == 0) {
        song.g36 = true;
    } else if (file.size() < 28 || std::memcmp(file.data(), "RCM-PC98V2.0(C)COME ON MUSIC", 28) != 0) {
        throw std::runtime_error("no song magic");
    }
    const std::size_t header = song.g36 ? 3224 : 1414;
    if (file.size() < header) {
        throw std::runtime_error("a short header");
    }
    unsigned count = song.g36 ? u16(&file[0x208]) : file[486];
    count = count == 0 ? 18 : count;
    song.header_size = header;
    song.track_header_size = song.g36 ? 46 : 44;
    song.event_size = song.g36 ? 6 : 4;
    std::size_t at = header;
    for (unsigned t = 0; t < count; ++t) {
        // The offset goes in by value and comes back through next, so one variable can serve as
        // both.
        song.tracks.push_back(read_track(file, at, song.g36, at));
    }
    song.end = at;
    return song;
}

}  // namespace swaygen::testing
