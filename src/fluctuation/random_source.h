// The run's one random sequence: a 32-bit linear congruential generator
// (state * 1103515245 + 12345), giving bits 16..30 of each new state. The
// fixed algorithm makes a run repeatable from its 16-bit seed.
#pragma once

#include <cstdint>

namespace swaygen {

struct RandomSource {
    std::uint32_t state = 1;
};

// Largest value next_random gives.
inline constexpr std::uint32_t RANDOM_MAX = 32767;

inline void seed_random(RandomSource& source, std::uint16_t seed) {
    source.state = seed;
}

// A number 0..32767.
inline std::uint16_t next_random(RandomSource& source) {
    source.state = source.state * 1103515245u + 12345u;
    return static_cast<std::uint16_t>((source.state >> 16) & RANDOM_MAX);
}

// A fixed divisor of draws, 1..MAX_DRAW_DIVISOR, with its reciprocal, so the
// remainder of a draw takes two multiplications instead of a division. Exact:
// with reciprocal = floor(2^32 / d) + 1, the quotient (r * reciprocal) >> 32
// errs by less than r / 2^32, which stays below 1 / d while r * d < 2^32, and
// every draw is below 2^15 and every divisor below 2^17.
inline constexpr std::uint32_t MAX_DRAW_DIVISOR = (1u << 17) - 1;

struct DrawDivisor {
    std::uint32_t divisor = 1;
    std::uint64_t reciprocal = (std::uint64_t{1} << 32) + 1;
};

inline DrawDivisor make_draw_divisor(std::uint32_t divisor) {
    return DrawDivisor{divisor, (std::uint64_t{1} << 32) / divisor + 1};
}

// draw mod divisor, for a draw of next_random.
inline std::uint32_t draw_remainder(std::uint32_t draw, const DrawDivisor& d) {
    const auto quotient = static_cast<std::uint32_t>((draw * d.reciprocal) >> 32);
    return draw - quotient * d.divisor;
}

}  // namespace swaygen
