// The two fluctuation passes over a full track. Each iteration restores the
// track first, so every pass sees the same notes; BM_RestoreTrack times that
// copy alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "big_track.h"
#include "fluctuation/random_source.h"
#include "fluctuation/step_pass.h"
#include "fluctuation/velocity_pass.h"
#include "rcp/layout.h"
#include "run/settings.h"

namespace swaygen {
namespace {

const std::vector<std::uint8_t>& pristine() {
    static const std::vector<std::uint8_t> events = bench::full_track_events();
    return events;
}

std::unique_ptr<TrackBuffer> full_track() {
    auto track = std::make_unique<TrackBuffer>();
    track->event_byte_count = MAX_EVENT_BYTES;
    return track;
}

void restore(TrackBuffer& track) {
    std::copy(pristine().begin(), pristine().end(), track.events.begin());
}

template <typename Pass>
void run_pass(benchmark::State& state, const Settings& settings, Pass pass) {
    const auto track = full_track();
    RandomSource random;
    seed_random(random, 1234);
    for (auto _ : state) {
        restore(*track);
        pass(*track, settings, random);
        benchmark::DoNotOptimize(track->events.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(MAX_EVENT_BYTES));
}

void BM_RestoreTrack(benchmark::State& state) {
    run_pass(state, Settings{}, [](TrackBuffer&, const Settings&, RandomSource&) {});
}

// Velocity pass: 0..n (/V10), -n..+n (/v10), fixed (/N /V10), and 0..n at a
// rate of 1/2 (/V10 /P2).
void BM_VelocityPass(benchmark::State& state) {
    Settings settings;
    settings.velocity_amount = 10;
    settings.symmetric_velocity = state.range(0) == 1;
    settings.fixed_velocity = state.range(0) == 2;
    settings.rate_divisor = state.range(0) == 3 ? std::int16_t{2} : std::int16_t{1};
    run_pass(state, settings, velocity_pass);
}

// Step pass: /S5, /S5 /P2, and /S5 /T0,48,96 (a position list).
void BM_StepPass(benchmark::State& state) {
    Settings settings;
    settings.step_amount = 5;
    settings.rate_divisor = state.range(0) == 1 ? std::int16_t{2} : std::int16_t{1};
    if (state.range(0) == 2) {
        settings.position_list[0] = 0;
        settings.position_list[1] = 48;
        settings.position_list[2] = 96;
        settings.position_count = 3;
    }
    run_pass(state, settings, step_pass);
}

BENCHMARK(BM_RestoreTrack);
BENCHMARK(BM_VelocityPass)->ArgName("mode")->DenseRange(0, 3);
BENCHMARK(BM_StepPass)->ArgName("mode")->DenseRange(0, 2);

}  // namespace
}  // namespace swaygen

BENCHMARK_MAIN();
