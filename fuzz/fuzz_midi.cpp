// Fuzz target: any bytes turned into a MIDI file. The first byte chooses how
// often an endless loop plays (1..16); the rest is the song. write_midi must
// succeed or report that the song cannot be read, never a failed write; a
// file it writes must be well-formed to the tests' own reader, with a chunk
// for the conductor and one per track, the summary's notes, and a size
// within the bound on played events.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "fuzz_support.h"
#include "play/song_to_midi.h"
#include "rcp/track_stream.h"
#include "smf_reader.h"

namespace swaygen::fuzz {
namespace {

// Small enough for loops of loops to reach it in every run.
constexpr std::uint64_t FUZZ_MAX_PLAYED_EVENTS = std::uint64_t{1} << 13;
// The most bytes one played event may write (a note-on and its note-off, or
// a SysEx of a user entry, with their delta times), and a track chunk's own.
constexpr std::uint64_t BYTES_PER_EVENT = 64;
constexpr std::uint64_t BYTES_PER_CHUNK = 1024;

Bytes whole(std::FILE* file) {
    Bytes bytes;
    std::rewind(file);
    std::uint8_t buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

}  // namespace
}  // namespace swaygen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swaygen;
    using namespace swaygen::fuzz;
    if (size == 0) {
        return 0;
    }
    play::MidiOptions options;
    options.endless_loop_plays = 1u + data[0] % 16u;
    options.max_played_events = FUZZ_MAX_PLAYED_EVENTS;
    const FileHandle input(std::tmpfile());
    const FileHandle output(std::tmpfile());
    check(input && output, "temporary files");
    check(size == 1 || std::fwrite(data + 1, 1, size - 1, input.get()) == size - 1, "the song written");
    std::rewind(input.get());
    play::MidiSummary summary;
    const FileFailure failure = play::write_midi(input.get(), output.get(), options, summary);
    check(failure == FileFailure::none || failure == FileFailure::read_failure || failure == FileFailure::not_rcp ||
              failure == FileFailure::too_large,
          "a song is played or cannot be read");
    if (failure != FileFailure::none) {
        return 0;
    }
    std::fflush(output.get());
    const Bytes midi = whole(output.get());
    smf::Song song;
    try {
        song = smf::read_smf(midi);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        broken("the MIDI file is well-formed");
    }
    check(song.format == 1 && song.division > 0 && song.division <= 0x7FFF, "format 1, ticks per quarter note");
    check(!song.tracks.empty(), "the conductor's chunk");
    const std::uint64_t tracks = song.tracks.size() - 1;
    check(song.notes.size() == summary.notes, "the summary's notes are the file's");
    check(song.unterminated_notes == 0, "every note ends");
    check(midi.size() <= (tracks + 1) * (BYTES_PER_CHUNK + BYTES_PER_EVENT * FUZZ_MAX_PLAYED_EVENTS),
          "the file within the bound on played events");
    for (const play::SongPlace& place : summary.tracks_cut) {
        check(place.track >= 1 && place.track <= tracks && place.measure >= 1, "a cut track's place");
    }
    check(summary.endless_loop_plays == options.endless_loop_plays, "the endless loops' plays");
    return 0;
}
