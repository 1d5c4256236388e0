// Runs one pass over the full track a given number of times, for counting
// its instructions, which a loaded machine does not disturb:
//
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null pass_runs S5 11
//
// The difference between the counts of 11 runs and of 1 run, divided by 10,
// is one pass with its track restored; per note, divide by 11520. A pass
// named with CHORDS_ before it (CHORDS_S5) runs over the chords track instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "big_track.h"
#include "fluctuation/draw_source.h"
#include "fluctuation/random_source.h"
#include "fluctuation/settings.h"
#include "fluctuation/step_pass.h"
#include "fluctuation/velocity_pass.h"
#include "rcp/layout.h"

int main(int argc, char** argv) {
    using namespace swaygen;
    if (argc != 3) {
        std::fprintf(stderr, "usage: pass_runs [CHORDS_]S5|S5_P2|S5_T0_48_96|V10|V10_P2|V10_T0_48_96|N_V10 RUNS\n");
        return 2;
    }
    const bool chords = std::string(argv[1]).rfind("CHORDS_", 0) == 0;
    const std::string pass = chords ? std::string(argv[1]).substr(7) : std::string(argv[1]);
    const long runs = std::strtol(argv[2], nullptr, 10);
    Settings settings;
    settings.step_amount = pass.rfind("S5", 0) == 0 ? std::int16_t{5} : std::int16_t{0};
    // N_ is the fixed velocity mode.
    settings.fixed_velocity = pass.rfind("N_", 0) == 0;
    const std::string velocity = settings.fixed_velocity ? pass.substr(2) : pass;
    settings.velocity_amount = velocity.rfind("V10", 0) == 0 ? std::int16_t{10} : std::int16_t{0};
    settings.rate_divisor = pass.find("_P2") != std::string::npos ? std::int16_t{2} : std::int16_t{1};
    // _T0_48_96: the notes at those positions of each measure alone.
    if (pass.find("_T0_48_96") != std::string::npos) {
        settings.position_list[0] = 0;
        settings.position_list[1] = 48;
        settings.position_list[2] = 96;
        settings.position_count = 3;
    }
    const auto pristine = chords ? bench::chord_track_events() : bench::full_track_events();
    auto track = std::make_unique<TrackBuffer>();
    track->event_byte_count = MAX_EVENT_BYTES;
    RandomSource random;
    seed_random(random, 1234);
    DrawSource draws = draws_from(random);
    unsigned check = 0;
    for (long run = 0; run < runs; ++run) {
        std::memcpy(track->events.data(), pristine.data(), pristine.size());
        if (settings.step_amount != 0) {
            step_pass(*track, settings, draws);
        } else {
            velocity_pass(*track, settings, draws);
        }
        check += static_cast<unsigned>(track->events[EVENT_STEP] + track->events[EVENT_VELOCITY]);
    }
    std::printf("%u\n", check);
    return 0;
}
