// The run's one random sequence: a 32-bit linear congruential generator
// (state * 1103515245 + 12345), giving bits 16..30 of each new state. The
// fixed algorithm makes a run repeatable from its 16-bit seed.
#pragma once

#include <cstdint>

namespace swaygen {

struct RandomSource {
    std::uint32_t state = 1;
};

void seed_random(RandomSource& source, std::uint16_t seed);
// A number 0..32767.
std::uint16_t next_random(RandomSource& source);

}  // namespace swaygen
