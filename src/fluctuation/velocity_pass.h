// Velocity fluctuation: each touched note's velocity moves by 0..n, -n..+n or
// exactly n and is clamped to 0..127.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fluctuation/draw_source.h"
#include "fluctuation/random_source.h"
#include "rcp/layout.h"
#include "fluctuation/settings.h"

namespace swaygen {

// How the velocity pass moves a velocity v, worked out once per pass from the
// settings: w = v + offset, plus (or minus) draw mod divisor where there is a
// draw. Wide arithmetic, so no amount wraps around.
struct VelocityChange {
    bool draws = true;
    long offset = 0;
    bool subtract = false;
    DrawDivisor divisor;
};

VelocityChange make_velocity_change(const Settings& settings);

std::uint8_t apply_velocity_change(std::uint8_t velocity, const VelocityChange& change, RandomSource& random);

// The new velocity of one touched note, making the amount draw when the mode
// has one.
std::uint8_t fluctuate_velocity(std::uint8_t velocity, const Settings& settings, RandomSource& random);

// The pass over byte_count event bytes of the given layout, taking its draws
// from draws.
template <typename Layout>
void velocity_pass_events(std::uint8_t* events, std::size_t byte_count, const Settings& settings, DrawSource& draws);

void velocity_pass(TrackBuffer& track, const Settings& settings, DrawSource& draws);
void velocity_pass(TrackBuffer& track, const Settings& settings, RandomSource& random);
void velocity_pass(G36TrackBuffer& track, const Settings& settings, DrawSource& draws);
void velocity_pass(G36TrackBuffer& track, const Settings& settings, RandomSource& random);

}  // namespace swaygen
