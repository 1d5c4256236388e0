/*
 * Keeps all generator state in the caller's source, so equal seeds replay equal draws.
 */
#include "fluctuation/random_source.h"

namespace swaygen {

void seed_random(RandomSource& source, std::uint16_t seed) {
    source.state = seed;
}

std::uint16_t next_random(RandomSource& source) {
    // Unsigned wraparound reduces this modulo 2^32; seed 1 gives state 1103527590, so the draw is
    // 16838.
    source.state = source.state * 1103515245u + 12345u;
    return static_cast<std::uint16_t>((source.state >> 16) & 0x7FFFu);
}

}  // namespace swaygen
