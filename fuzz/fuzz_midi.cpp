// Fuzz target: any bytes turned into a MIDI file. The first byte chooses how
// often an endless loop plays (1..16); the rest is the song. write_midi must
// succeed or report that the song cannot be read, never a failed write; a
// file it writes must be well-formed to the tests' own reader, with a chunk
// for the conductor and at most one per track, the summary's notes, and a size
// within the song's bound on played events; each track is cut at most once.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "fuzz_support.h"
#include "midi_run.h"
#include "play/song_to_midi.h"
#include "rcp/track_stream.h"
#include "smf_reader.h"

namespace swaygen::fuzz {
namespace {

// Small enough for loops of loops to reach it in every run.
constexpr std::uint64_t FUZZ_MAX_PLAYED_EVENTS = std::uint64_t{1} << 13;
// Four tracks at that bound.
constexpr std::uint64_t FUZZ_MAX_SONG_PLAYED_EVENTS = 4 * FUZZ_MAX_PLAYED_EVENTS;
// The most bytes one played event may write (a note-on and its note-off, or
// a SysEx of a user entry, with their delta times), and a track chunk's own.
constexpr std::uint64_t BYTES_PER_EVENT = 64;
constexpr std::uint64_t BYTES_PER_CHUNK = 1024;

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
    options.max_song_played_events = FUZZ_MAX_SONG_PLAYED_EVENTS;
    const testing::MidiRun run = testing::midi_of(Bytes(data + 1, data + size), options);
    const FileFailure failure = run.failure;
    const play::MidiSummary& summary = run.summary;
    check(failure == FileFailure::none || failure == FileFailure::read_failure || failure == FileFailure::not_rcp ||
              failure == FileFailure::too_large,
          "a song is played or cannot be read");
    if (failure != FileFailure::none) {
        return 0;
    }
    const Bytes& midi = run.midi;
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
    check(tracks <= summary.tracks_in_file && summary.tracks_in_file <= summary.tracks_counted,
          "a chunk for each track of the file at most");
    check(song.notes.size() == summary.notes, "the summary's notes are the file's");
    check(song.unterminated_notes == 0, "every note ends");
    check(midi.size() <= (tracks + 1) * BYTES_PER_CHUNK + BYTES_PER_EVENT * FUZZ_MAX_SONG_PLAYED_EVENTS,
          "the file within the song's bound on played events");
    check(summary.notes <= FUZZ_MAX_SONG_PLAYED_EVENTS, "the notes within the song's bound");
    unsigned last_cut = 0;
    for (const play::SongPlace& place : summary.tracks_cut) {
        check(place.track > last_cut && place.track <= summary.tracks_in_file && place.measure >= 1,
              "a cut track's place, in order");
        last_cut = place.track;
    }
    check(summary.endless_loop_plays == options.endless_loop_plays, "the endless loops' plays");
    return 0;
}
