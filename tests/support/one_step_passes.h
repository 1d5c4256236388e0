// Both fluctuation passes written the plain way, drawing one number at a time
// from a RandomSource: the reference that the block-drawing passes of the
// tool must match byte for byte and draw for draw.
#pragma once

#include <cstdint>
#include <vector>

#include "fluctuation/random_source.h"
#include "fluctuation/settings.h"

namespace swaygen::testing {

void one_step_velocity_pass(std::vector<std::uint8_t>& events, const Settings& settings, RandomSource& random);
void one_step_step_pass(std::vector<std::uint8_t>& events, const Settings& settings, RandomSource& random);

}  // namespace swaygen::testing
