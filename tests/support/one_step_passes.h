// Both fluctuation passes written the plain way, drawing one number at a time
// from a RandomSource: the reference that the block-drawing passes of the
// tool must match byte for byte and draw for draw.
#pragma once

#include <cstdint>
#include <vector>

#include "fluctuation/random_source.h"
#include "fluctuation/settings.h"

namespace swaygen::testing {

// Where a note's bytes lie in an event: RCP's 4-byte events of one byte each,
// or G36's 6-byte events of code, velocity, and a 16-bit little-endian step
// and gate.
enum class EventForm { Rcp, G36 };

void one_step_velocity_pass(std::vector<std::uint8_t>& events, const Settings& settings, RandomSource& random,
                            EventForm form = EventForm::Rcp);
void one_step_step_pass(std::vector<std::uint8_t>& events, const Settings& settings, RandomSource& random,
                        EventForm form = EventForm::Rcp);

}  // namespace swaygen::testing
