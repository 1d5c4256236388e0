#include "fluctuation/step_pass.h"

#include <algorithm>

#include "fluctuation/event_walk.h"

namespace swaygen {

namespace {

constexpr long MAX_STEP = 254;
constexpr long MAX_GATE = 255;

}  // namespace

StepChange change_step(std::uint8_t step, std::uint8_t gate, long drift, long draw) {
    const long d = drift >= 0 ? -draw : draw;
    const long s = step;
    const long g = gate;
    const long new_step = s + d;
    if (new_step <= 0 || new_step > MAX_STEP) {
        return StepChange{step, gate, drift};
    }
    long new_gate = g;
    if (s < g || new_step < g) {
        new_gate = std::clamp(g + d, 0L, MAX_GATE);
    }
    return StepChange{static_cast<std::uint8_t>(new_step), static_cast<std::uint8_t>(new_gate), drift + d};
}

long step_draw_range(std::int16_t step_amount) {
    const long amount = step_amount;
    return amount < 0 ? -amount : amount;
}

void step_pass(TrackBuffer& track, const Settings& settings, RandomSource& random) {
    const DrawDivisor divisor = make_draw_divisor(static_cast<std::uint32_t>(step_draw_range(settings.step_amount) + 1));
    long drift = 0;
    walk_track(track, settings, random, [&](Event& note, RandomSource& draws) {
        const auto draw = static_cast<long>(draw_remainder(next_random(draws), divisor));
        const StepChange change = change_step(note.step, note.gate, drift, draw);
        note.step = change.step;
        note.gate = change.gate;
        drift = change.drift;
    });
}

}  // namespace swaygen
