// write_midi in-process on the largest song and on the same song with each
// track's notes looped ten times: the song read twice from a temporary file
// and the MIDI file written to another, as the program does with real files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "big_song.h"
#include "play/song_to_midi.h"

namespace swaygen {
namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

File song_file(unsigned loops) {
    const songs::Bytes song = bench::big_song(loops);
    File file(std::tmpfile());
    if (!file || std::fwrite(song.data(), 1, song.size(), file.get()) != song.size()) {
        return nullptr;
    }
    return file;
}

void BM_WriteMidi(benchmark::State& state) {
    const File input = song_file(static_cast<unsigned>(state.range(0)));
    const File output(std::tmpfile());
    if (!input || !output) {
        state.SkipWithError("no temporary file");
        return;
    }
    long written = 0;
    for (auto _ : state) {
        std::rewind(input.get());
        std::rewind(output.get());
        play::MidiSummary summary;
        if (play::write_midi(input.get(), output.get(), play::MidiOptions{}, summary) != FileFailure::none) {
            state.SkipWithError("write_midi failed");
            return;
        }
        std::fflush(output.get());
        written = std::ftell(output.get());
        benchmark::DoNotOptimize(summary.notes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * written);
    state.counters["midi_bytes"] = static_cast<double>(written);
}

// 0: the largest song; 10: its notes looped ten times.
BENCHMARK(BM_WriteMidi)->ArgName("loops")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace swaygen

BENCHMARK_MAIN();
