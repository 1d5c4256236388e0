// Velocity fluctuation: each touched note's velocity moves by 0..n, -n..+n or
// exactly n and is clamped to 0..127.
#pragma once

#include <cstdint>

#include "fluctuation/random_source.h"
#include "rcp/layout.h"
#include "run/settings.h"

namespace swaygen {

// The new velocity of one touched note, making the amount draw when the mode
// has one. Worked in wide arithmetic, so no amount wraps around.
std::uint8_t fluctuate_velocity(std::uint8_t velocity, const Settings& settings, RandomSource& random);

void velocity_pass(TrackBuffer& track, const Settings& settings, RandomSource& random);

}  // namespace swaygen
