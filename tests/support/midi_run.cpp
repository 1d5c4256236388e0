/*
 * Runs play::write_midi on temporary files: the song's bytes go into one, and what the call wrote
 * is read back from the other, even after a failure.
 */
#include "midi_run.h"

#include <cstdio>
#include <stdexcept>

#include "test_support.h"

namespace swaygen::testing {

namespace {

std::vector<std::uint8_t> whole(std::FILE* file) {
    std::vector<std::uint8_t> bytes;
    std::rewind(file);
    std::uint8_t buffer[4096];
    // A count of 0 ends the loop on a read error as well as at the end of the file, so after an
    // error the bytes stop short without notice.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

}  // namespace

MidiRun midi_of(const std::vector<std::uint8_t>& song, const play::MidiOptions& options) {
    const FileHandle input(temporary_file());
    const FileHandle output(temporary_file());
    if (!input || !output) {
        throw std::runtime_error("no temporary file");
    }
    // An empty song skips the write and leaves the input file empty.
    if (!song.empty() && std::fwrite(song.data(), 1, song.size(), input.get()) != song.size()) {
        throw std::runtime_error("cannot write a temporary file");
    }
    std::rewind(input.get());
    MidiRun run;
    run.failure = play::write_midi(input.get(), output.get(), options, run.summary);
    std::fflush(output.get());
    run.midi = whole(output.get());
    return run;
}

play::MidiSummary summary_of_every_place() {
    play::MidiSummary summary;
    summary.title = "Demo \x8b\xc8";  // "曲" in Shift_JIS
    // One microsecond below 125.5 seconds, so rounding to the nearest second still gives 125.
    summary.length_microseconds = 125'499'999;
    summary.tracks_with_notes = 3;
    summary.notes = 1234;
    summary.endless_loops = {{2, 1}, {5, 17}};
    summary.endless_loop_plays = 4;
    summary.measures_not_followed = {{3, 9}};
    for (unsigned t = 1; t <= 10; ++t) {
        summary.tracks_cut.push_back({t, 100000 + t});
    }
    summary.tempo_defaulted = true;
    summary.ticks_defaulted = true;
    summary.cm6_file = "SOUND.CM6";
    return summary;
}

}  // namespace swaygen::testing
