// The two fluctuation passes over a full track. Each iteration restores the
// track first, so every pass sees the same notes; BM_RestoreTrack times that
// copy alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "big_track.h"
#include "fluctuation/draw_source.h"
#include "fluctuation/random_source.h"
#include "fluctuation/step_pass.h"
#include "fluctuation/velocity_pass.h"
#include "rcp/layout.h"
#include "fluctuation/settings.h"

namespace swaygen {
namespace {

// The full track of notes, or the one of chords in loops and stored measures.
const std::vector<std::uint8_t>& pristine(bool chords) {
    static const std::vector<std::uint8_t> notes = bench::full_track_events();
    static const std::vector<std::uint8_t> chord_track = bench::chord_track_events();
    return chords ? chord_track : notes;
}

// The notes of a full track: per_note gives each pass's time per note.
double note_count(bool chords) {
    const std::vector<std::uint8_t>& events = pristine(chords);
    double count = 0;
    for (std::size_t at = 0; at < events.size() && events[at] != TRACK_END; at += EVENT_SIZE) {
        count += events[at] < NOTE_LIMIT ? 1 : 0;
    }
    return count;
}

// The events hold no song until restore fills them. The byte count is set here because restore
// copies the event bytes alone.
std::unique_ptr<TrackBuffer> full_track() {
    auto track = std::make_unique<TrackBuffer>();
    track->event_byte_count = MAX_EVENT_BYTES;
    return track;
}

void restore(TrackBuffer& track, bool chords) {
    std::copy(pristine(chords).begin(), pristine(chords).end(), track.events.begin());
}

// The draws carry on from one iteration to the next, as from track to track
// in a run.
template <typename Pass>
void run_pass(benchmark::State& state, const Settings& settings, Pass pass, bool chords = false) {
    const auto track = full_track();
    RandomSource random;
    seed_random(random, 1234);
    DrawSource draws = draws_from(random);
    for (auto _ : state) {
        restore(*track, chords);
        pass(*track, settings, draws);
        benchmark::DoNotOptimize(track->events.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(MAX_EVENT_BYTES));
    state.counters["per_note"] =
        benchmark::Counter(note_count(chords), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

Settings velocity_settings(std::int16_t amount, bool symmetric, bool fixed, std::int16_t rate) {
    Settings settings;
    settings.velocity_amount = amount;
    settings.symmetric_velocity = symmetric;
    settings.fixed_velocity = fixed;
    settings.rate_divisor = rate;
    return settings;
}

// The positions must fit position_list, as the length copied comes from them alone. An empty list
// sets position_count to 0.
Settings with_positions(Settings settings, std::vector<std::int16_t> positions) {
    std::copy(positions.begin(), positions.end(), settings.position_list.begin());
    settings.position_count = static_cast<std::uint16_t>(positions.size());
    return settings;
}

Settings step_settings(std::int16_t amount, std::int16_t rate, std::vector<std::int16_t> positions) {
    Settings settings;
    settings.step_amount = amount;
    settings.rate_divisor = rate;
    return with_positions(settings, std::move(positions));
}

// Runs the same loop with a pass that does nothing, so its time can be subtracted from the others.
void BM_RestoreTrack(benchmark::State& state) {
    run_pass(state, Settings{}, [](TrackBuffer&, const Settings&, DrawSource&) {});
}

void BM_VelocityPass(benchmark::State& state, const Settings& settings) {
    run_pass(state, settings, [](TrackBuffer& track, const Settings& s, DrawSource& draws) { velocity_pass(track, s, draws); });
}

void BM_StepPass(benchmark::State& state, const Settings& settings) {
    run_pass(state, settings, [](TrackBuffer& track, const Settings& s, DrawSource& draws) { step_pass(track, s, draws); });
}

// The same passes over the track of chords in loops and stored measures.
void BM_ChordsVelocityPass(benchmark::State& state, const Settings& settings) {
    run_pass(state, settings, [](TrackBuffer& track, const Settings& s, DrawSource& draws) { velocity_pass(track, s, draws); }, true);
}

void BM_ChordsStepPass(benchmark::State& state, const Settings& settings) {
    run_pass(state, settings, [](TrackBuffer& track, const Settings& s, DrawSource& draws) { step_pass(track, s, draws); }, true);
}

BENCHMARK(BM_RestoreTrack);
// Named after the command line options they stand for.
BENCHMARK_CAPTURE(BM_VelocityPass, V10, velocity_settings(10, false, false, 1));
BENCHMARK_CAPTURE(BM_VelocityPass, v10, velocity_settings(10, true, false, 1));
BENCHMARK_CAPTURE(BM_VelocityPass, N_V10, velocity_settings(10, false, true, 1));
BENCHMARK_CAPTURE(BM_VelocityPass, V10_P2, velocity_settings(10, false, false, 2));
BENCHMARK_CAPTURE(BM_VelocityPass, V10_T0_48_96, with_positions(velocity_settings(10, false, false, 1), {0, 48, 96}));
BENCHMARK_CAPTURE(BM_StepPass, S5, step_settings(5, 1, {}));
BENCHMARK_CAPTURE(BM_StepPass, S5_P2, step_settings(5, 2, {}));
BENCHMARK_CAPTURE(BM_StepPass, S5_T0_48_96, step_settings(5, 1, {0, 48, 96}));
BENCHMARK_CAPTURE(BM_ChordsVelocityPass, V10, velocity_settings(10, false, false, 1));
BENCHMARK_CAPTURE(BM_ChordsStepPass, S5, step_settings(5, 1, {}));
BENCHMARK_CAPTURE(BM_ChordsStepPass, S5_P2, step_settings(5, 2, {}));

}  // namespace
}  // namespace swaygen

BENCHMARK_MAIN();
