#include "fluctuation/draw_source.h"

#if SWAYGEN_DRAWS_IN_SSE4_1
#include <immintrin.h>
#endif

#include "platform/processor.h"

namespace swaygen {

namespace {

// A whole number of vectors, with no remainder loop.
inline void jumps_from_whole_state(BlockDraws& draws, const JumpTable& table, std::uint32_t state) {
    draws[0] = 0;
    for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
        draws[k] = static_cast<std::uint16_t>(draw_of(table.multiplier[k] * state + table.increment[k]));
    }
}

#if SWAYGEN_DRAWS_IN_SSE4_1
// The same loop compiled for SSE4.1, which multiplies 32-bit lanes: on a
// processor that has it, the whole state makes four draws per vector
// multiplication, against four multiplications per eight draws from the
// halves.
__attribute__((target("sse4.1"))) void jumps_from_whole_state_sse4_1(BlockDraws& draws, const JumpTable& table,
                                                                      std::uint32_t state) {
    jumps_from_whole_state(draws, table, state);
}

// And for AVX2, eight draws per multiplication.
__attribute__((target("avx2"))) void jumps_from_whole_state_avx2(BlockDraws& draws, const JumpTable& table,
                                                                 std::uint32_t state) {
    jumps_from_whole_state(draws, table, state);
}
#endif

}  // namespace

void fill_jumps_whole(BlockDraws& draws, const JumpTable& table, std::uint32_t state) {
    jumps_from_whole_state(draws, table, state);
}

#if SWAYGEN_DRAWS_IN_SSE4_1
LaneMultiply processor_lane_multiply() {
    static const LaneMultiply found = [] {
        const platform::ProcessorFeatures features = platform::processor_features();
        return features.avx2 ? LaneMultiply::Avx2 : features.sse4_1 ? LaneMultiply::Sse4_1 : LaneMultiply::None;
    }();
    return found;
}

void fill_jumps_in_lanes(LaneMultiply lanes, BlockDraws& draws, const JumpTable& table, std::uint32_t state) {
    if (lanes == LaneMultiply::Avx2) {
        jumps_from_whole_state_avx2(draws, table, state);
    } else {
        jumps_from_whole_state_sse4_1(draws, table, state);
    }
}
#endif

#if SWAYGEN_DRAWS_IN_SSE4_1
__attribute__((target("avx2"))) void block_amounts_avx2(const BlockDraws& draws, const BlockDivisor& divisor,
                                                        std::int16_t offset, std::int16_t flip, std::int16_t* amounts) {
    static_assert(DRAW_BLOCK % 16 == 0);
    const __m256i multiplier = _mm256_set1_epi16(static_cast<std::int16_t>(divisor.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(divisor.shift);
    const __m256i divisor_lanes = _mm256_set1_epi16(static_cast<std::int16_t>(divisor.divisor));
    const __m256i keep = _mm256_set1_epi16(static_cast<std::int16_t>(divisor.keep));
    const __m256i offsets = _mm256_set1_epi16(offset);
    const __m256i flips = _mm256_set1_epi16(flip);
    for (std::size_t k = 1; k <= DRAW_BLOCK; k += 16) {
        const __m256i draw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(draws.data() + k));
        const __m256i quotient = _mm256_srl_epi16(_mm256_mulhi_epu16(draw, multiplier), shift);
        const __m256i remainder = _mm256_and_si256(_mm256_sub_epi16(draw, _mm256_mullo_epi16(quotient, divisor_lanes)), keep);
        const __m256i amount = _mm256_add_epi16(offsets, _mm256_sub_epi16(_mm256_xor_si256(remainder, flips), flips));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(amounts + k), amount);
    }
}
#endif

void fill_block_whole(DrawSource& source, std::uint32_t state) {
    fill_jumps_whole(source.draws, JUMP_TABLE, state);
}

// The halves come in as 16-bit values of a function of their own: seen as
// halves of one 32-bit state, the compiler would no longer work their
// products in 16-bit lanes.
//
// With A_k = ah:al, C_k = ch:cl and the state sh:sl in 16-bit halves, the
// upper half of A_k * state + C_k (mod 2^32) is the upper half of al * sl,
// plus the lower halves of al * sh and ah * sl, plus ch, plus the carry out
// of the lower half of al * sl + cl. In 16-bit lanes the compiler makes eight
// draws per 128-bit vector, with no 32-bit multiplication, which SSE2 lacks.
// The upper halves of al * sl come first, in a loop of their own, where the
// compiler knows each as one vector multiplication.
void fill_jumps_halves(BlockDraws& draws, const JumpTable& table, std::uint16_t state_low, std::uint16_t state_high) {
    draws[0] = 0;
    // Whole numbers of vectors, with no remainder loops.
    for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
        draws[k] = static_cast<std::uint16_t>((std::uint32_t{table.multiplier_low[k]} * state_low) >> 16);
    }
    for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
        const std::uint32_t al = table.multiplier_low[k];
        const auto low_low = static_cast<std::uint16_t>(al * state_low);
        const auto cross = static_cast<std::uint16_t>(al * state_high + std::uint32_t{table.multiplier_high[k]} * state_low);
        const auto sum_low = static_cast<std::uint16_t>(low_low + table.increment_low[k]);
        const std::uint32_t carry = sum_low < low_low ? 1 : 0;
        const std::uint32_t upper = draws[k] + std::uint32_t{cross} + table.increment_high[k] + carry;
        draws[k] = static_cast<std::uint16_t>(upper & RANDOM_MAX);
    }
}

void fill_block_halves(DrawSource& source, std::uint16_t state_low, std::uint16_t state_high) {
    fill_jumps_halves(source.draws, JUMP_TABLE, state_low, state_high);
}

}  // namespace swaygen
