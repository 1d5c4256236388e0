// The run's draws, made a block at a time. The generator's sequence is fixed,
// so the next DRAW_BLOCK states follow from the current one by jump-ahead:
//
//   state(n + k) = A_k * state(n) + C_k  (mod 2^32),
//   A_k = a^k,  C_k = c * (a^(k-1) + ... + a + 1),
//   A_(k+1) = a * A_k,  C_(k+1) = a * C_k + c,
//
// with a = 1103515245 and c = 12345, so a block is DRAW_BLOCK independent
// multiply-adds from one state, which the compiler vectorises. The draws are
// then handed out strictly in sequence order, exactly as next_random would
// give them, however many each note takes; next_random stays the reference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fluctuation/random_source.h"

namespace swaygen {

inline constexpr std::uint32_t GENERATOR_MULTIPLIER = 1103515245u;
inline constexpr std::uint32_t GENERATOR_INCREMENT = 12345u;

// Draws made per block: a block (512 bytes of draws) and a pass's tables for
// it stay well within the first-level cache.
inline constexpr std::size_t DRAW_BLOCK = 256;

// A_k and C_k for k = 0..DRAW_BLOCK, whole and in 16-bit halves.
//
// Two steps of the generator are a generator of their own, with multiplier
// a^2 and increment c * (a + 1): its table jumps by pairs of draws, so that
// a block made from it holds every second draw of the sequence (the amount
// draws of notes that take two draws each), over 2 * DRAW_BLOCK draws.
struct JumpTable {
    std::array<std::uint32_t, DRAW_BLOCK + 1> multiplier{};
    std::array<std::uint32_t, DRAW_BLOCK + 1> increment{};
    std::array<std::uint16_t, DRAW_BLOCK + 1> multiplier_low{};
    std::array<std::uint16_t, DRAW_BLOCK + 1> multiplier_high{};
    std::array<std::uint16_t, DRAW_BLOCK + 1> increment_low{};
    std::array<std::uint16_t, DRAW_BLOCK + 1> increment_high{};
};

constexpr JumpTable make_jump_table(std::uint32_t a, std::uint32_t c) {
    JumpTable table;
    table.multiplier[0] = 1;
    table.increment[0] = 0;
    for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
        table.multiplier[k] = table.multiplier[k - 1] * a;
        table.increment[k] = table.increment[k - 1] * a + c;
    }
    for (std::size_t k = 0; k <= DRAW_BLOCK; ++k) {
        table.multiplier_low[k] = static_cast<std::uint16_t>(table.multiplier[k]);
        table.multiplier_high[k] = static_cast<std::uint16_t>(table.multiplier[k] >> 16);
        table.increment_low[k] = static_cast<std::uint16_t>(table.increment[k]);
        table.increment_high[k] = static_cast<std::uint16_t>(table.increment[k] >> 16);
    }
    return table;
}

inline constexpr JumpTable JUMP_TABLE = make_jump_table(GENERATOR_MULTIPLIER, GENERATOR_INCREMENT);
inline constexpr JumpTable PAIR_JUMP_TABLE =
    make_jump_table(GENERATOR_MULTIPLIER * GENERATOR_MULTIPLIER, GENERATOR_INCREMENT * (GENERATOR_MULTIPLIER + 1));

// The draw that a state gives: bits 16..30, as next_random.
inline std::uint32_t draw_of(std::uint32_t state) {
    return (state >> 16) & RANDOM_MAX;
}

// The generator's state k steps after the given one.
inline std::uint32_t state_after(std::uint32_t state, std::size_t k) {
    return JUMP_TABLE.multiplier[k] * state + JUMP_TABLE.increment[k];
}

// origin is the generator's state before the block's first draw, draws[k]
// (k = 1..DRAW_BLOCK) the block's k-th draw; next is the number of draws
// already handed out.
struct DrawSource {
    std::uint32_t origin = 1;
    std::array<std::uint16_t, DRAW_BLOCK + 1> draws{};
    std::size_t next = 0;
};

// A block's draws, two ways (draw_source.cpp): from the whole 32-bit state,
// one 32-bit multiplication per draw, or from its 16-bit halves, four 16-bit
// multiplications per draw. Vectorised, 32-bit lanes make four draws per
// 128-bit vector and 16-bit lanes eight; x86-64 has no 32-bit lane
// multiplication before SSE4.1, so its baseline build makes the draws from
// the halves, and every other build (WebAssembly among them) from the whole
// state. The two give the same draws.
void fill_block_whole(DrawSource& source, std::uint32_t state);
void fill_block_halves(DrawSource& source, std::uint16_t state_low, std::uint16_t state_high);
// The same from any jump table: draws[k] is the draw of the table's k-th jump
// from the state (draws[0] is 0).
using BlockDraws = std::array<std::uint16_t, DRAW_BLOCK + 1>;
void fill_jumps_whole(BlockDraws& draws, const JumpTable& table, std::uint32_t state);
void fill_jumps_halves(BlockDraws& draws, const JumpTable& table, std::uint16_t state_low, std::uint16_t state_high);

#if defined(__SSE2__) && !defined(__SSE4_1__)
inline constexpr bool DRAWS_FROM_HALVES = true;
#else
inline constexpr bool DRAWS_FROM_HALVES = false;
#endif

// Where the build is for baseline x86-64 with GCC or Clang, the whole-state
// form is also compiled for SSE4.1 and for AVX2, which multiply 32-bit lanes,
// and taken where the processor has either (it asks once); the halves stay
// for processors without. Every form gives the same draws.
#if defined(__x86_64__) && defined(__SSE2__) && !defined(__SSE4_1__) && (defined(__GNUC__) || defined(__clang__))
#define SWAYGEN_DRAWS_IN_SSE4_1 1
#else
#define SWAYGEN_DRAWS_IN_SSE4_1 0
#endif

#if SWAYGEN_DRAWS_IN_SSE4_1
// The widest lane multiplication the processor has, asked once, and the
// whole-state form in it (lanes not None).
enum class LaneMultiply { None, Sse4_1, Avx2 };
LaneMultiply processor_lane_multiply();
void fill_jumps_in_lanes(LaneMultiply lanes, BlockDraws& draws, const JumpTable& table, std::uint32_t state);
#endif

// Makes draws[k] = the draw of the table's k-th jump from the state, the
// build's way.
inline void fill_jumps(BlockDraws& draws, const JumpTable& table, std::uint32_t state) {
#if SWAYGEN_DRAWS_IN_SSE4_1
    if (const LaneMultiply lanes = processor_lane_multiply(); lanes != LaneMultiply::None) {
        fill_jumps_in_lanes(lanes, draws, table, state);
        return;
    }
#endif
    if constexpr (DRAWS_FROM_HALVES) {
        fill_jumps_halves(draws, table, static_cast<std::uint16_t>(state), static_cast<std::uint16_t>(state >> 16));
    } else {
        fill_jumps_whole(draws, table, state);
    }
}

// Makes a fresh block that starts at the given state.
inline void fill_draws(DrawSource& source, std::uint32_t state) {
    source.origin = state;
    fill_jumps(source.draws, JUMP_TABLE, state);
    source.next = 0;
}

// A draw source that continues the generator's sequence where it stands.
inline DrawSource draws_from(const RandomSource& random) {
    DrawSource source;
    fill_draws(source, random.state);
    return source;
}

// The state a one-step generator would hold after every draw handed out so
// far.
inline std::uint32_t draw_state(const DrawSource& source) {
    return state_after(source.origin, source.next);
}

// Runs pass(draws) on draws that continue the generator's sequence, and
// leaves the generator after the last draw taken.
template <typename Pass>
void draw_from_generator(RandomSource& random, Pass pass) {
    DrawSource draws = draws_from(random);
    pass(draws);
    random.state = draw_state(draws);
}

// Draws left in the block.
inline std::size_t draws_left(const DrawSource& source) {
    return DRAW_BLOCK - source.next;
}

// Starts a fresh block from the current state; the draws handed out stay as
// they were, and those not yet handed out are made again.
inline void refill_draws(DrawSource& source) {
    fill_draws(source, draw_state(source));
}

// A divisor for whole blocks of draws, in 16-bit arithmetic that the
// compiler vectorises eight lanes wide:
//
//   draw mod divisor = (draw - q * divisor) & keep,
//   q = ((draw * multiplier) >> 16) >> shift.
//
// For a divisor d of 2..32767 with 2^(L-1) < d <= 2^L, multiplier =
// floor(2^(15+L) / d) + 1 lies below 2^16 and shift = L - 1: the quotient
// errs by less than draw / 2^(15+L) < 1 / d for every draw below 2^15, so it
// is exact. A divisor above every draw leaves the draw (multiplier 0), and a
// divisor of 1 leaves 0 (keep 0).
struct BlockDivisor {
    std::uint32_t divisor = 1;
    std::uint16_t multiplier = 0;
    std::uint16_t shift = 0;
    std::uint16_t keep = 0;
};

inline BlockDivisor make_block_divisor(std::uint32_t divisor) {
    if (divisor <= 1) {
        return BlockDivisor{divisor, 0, 0, 0};
    }
    if (divisor > RANDOM_MAX) {
        return BlockDivisor{divisor, 0, 0, 0xFFFF};
    }
    std::uint16_t bits = 1;  // L
    while ((std::uint32_t{1} << bits) < divisor) {
        ++bits;
    }
    const auto multiplier = static_cast<std::uint16_t>((std::uint32_t{1} << (15 + bits)) / divisor + 1);
    return BlockDivisor{divisor, multiplier, static_cast<std::uint16_t>(bits - 1), 0xFFFF};
}

// Worked in 16-bit lanes: the upper half of a 16-bit product, then a shift.
// Where the quotient is not 0 the divisor fits 16 bits, and the remainder
// lies below it, so 16-bit wrap-around leaves it exact.
inline std::uint16_t block_remainder(std::uint16_t draw, const BlockDivisor& divisor) {
    const auto high = static_cast<std::uint16_t>((std::uint32_t{draw} * divisor.multiplier) >> 16);
    const auto quotient = static_cast<std::uint16_t>(high >> divisor.shift);
    const auto product = static_cast<std::uint16_t>(quotient * static_cast<std::uint16_t>(divisor.divisor));
    return static_cast<std::uint16_t>((draw - product) & divisor.keep);
}

// block_remainder with the divisor's shift as a constant: for a shift by a
// constant the compiler keeps the lanes at 16 bits, for a shift by a
// variable it widens them to 32.
inline constexpr std::uint16_t MAX_BLOCK_SHIFT = 14;  // L - 1 for divisors up to 32767

template <std::uint16_t SHIFT>
std::uint16_t block_remainder_shifted(std::uint16_t draw, const BlockDivisor& divisor) {
    const auto high = static_cast<std::uint16_t>((std::uint32_t{draw} * divisor.multiplier) >> 16);
    const auto quotient = static_cast<std::uint16_t>(high >> SHIFT);
    const auto product = static_cast<std::uint16_t>(quotient * static_cast<std::uint16_t>(divisor.divisor));
    return static_cast<std::uint16_t>((draw - product) & divisor.keep);
}

#if SWAYGEN_DRAWS_IN_SSE4_1
// offset + ((draws[k] mod divisor) ^ flip) - flip for k = 1..DRAW_BLOCK into
// amounts[k], as block_remainder gives the remainders (16-bit arithmetic,
// wrapping), in AVX2 sixteen lanes at a time: only for a processor with it
// (processor_lane_multiply() is Avx2).
void block_amounts_avx2(const BlockDraws& draws, const BlockDivisor& divisor, std::int16_t offset, std::int16_t flip,
                        std::int16_t* amounts);
#endif

// Calls work(std::integral_constant<std::uint16_t, s>{}) for the given
// shift s of 0..MAX_BLOCK_SHIFT.
template <std::uint16_t S = 0, typename Work>
void with_block_shift(std::uint16_t shift, Work&& work) {
    if constexpr (S < MAX_BLOCK_SHIFT) {
        if (shift != S) {
            with_block_shift<S + 1>(shift, work);
            return;
        }
    }
    work(std::integral_constant<std::uint16_t, S>{});
}

// The remainders of a block's draws for one divisor, worked out for the
// whole block together rather than one at a time as the notes take them:
// remainders[k] belongs to draws[k].
using BlockRemainders = std::array<std::uint16_t, DRAW_BLOCK + 1>;

inline void block_remainders(const DrawSource& source, const BlockDivisor& divisor, BlockRemainders& remainders) {
    // A copy, so the stores into remainders cannot alter it.
    const BlockDivisor d = divisor;
    remainders[0] = 0;
    with_block_shift(d.shift, [&source, &remainders, d](auto shift) {
        for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
            remainders[k] = block_remainder_shifted<shift.value>(source.draws[k], d);
        }
    });
}

// The next draw, 0..32767, the same as next_random would give.
inline std::uint32_t take_draw(DrawSource& source) {
    if (draws_left(source) == 0) {
        refill_draws(source);
    }
    ++source.next;
    return source.draws[source.next];
}

}  // namespace swaygen
