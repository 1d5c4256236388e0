#include "fluctuation/rcp_velocity_runs.h"

#if SWAYGEN_RCP_VELOCITY_IN_AVX2

#include <immintrin.h>

#include <array>
#include <algorithm>
#include <bit>
#include <cstddef>

#include "platform/processor.h"
#include "rcp/layout.h"

namespace swaygen {

namespace {

static_assert(EVENT_SIZE == 4 && EVENT_CODE == 0 && EVENT_VELOCITY == 3);

// The lane group_span gives for a span without a measure mark.
inline constexpr unsigned NO_MARK = 8;
// A shuffle index with its top bit set gives a byte of 0.
inline constexpr std::uint8_t ZERO_BYTE = 0x80;

// For each lane of the group's measure mark (NO_MARK for none), 96 bytes:
// the byte shuffles that take the eight notes' pos bytes (bytes 0..7 of each
// 128-bit half) and neg bytes (8..15) to the velocity bytes of their events,
// then the limit of each byte.
using MarkLanes = std::array<std::array<std::uint8_t, 96>, NO_MARK + 1>;
inline constexpr std::size_t POS_LANES = 0;
inline constexpr std::size_t NEG_LANES = 32;
inline constexpr std::size_t LIMITS = 64;

constexpr MarkLanes make_mark_lanes() {
    MarkLanes lanes{};
    for (std::size_t mark = 0; mark <= NO_MARK; ++mark) {
        for (std::size_t byte = 0; byte < 32; ++byte) {
            const std::size_t lane = byte / EVENT_SIZE;
            const bool velocity = byte % EVENT_SIZE == EVENT_VELOCITY && lane != mark;
            const auto note = static_cast<std::uint8_t>(lane > mark ? lane - 1 : lane);
            lanes[mark][POS_LANES + byte] = velocity ? note : ZERO_BYTE;
            lanes[mark][NEG_LANES + byte] = velocity ? static_cast<std::uint8_t>(note + 8) : ZERO_BYTE;
            lanes[mark][LIMITS + byte] = velocity ? 127 : 255;
        }
    }
    return lanes;
}

alignas(32) constexpr MarkLanes MARK_LANES = make_mark_lanes();

// 0 in the bytes of the first lanes and all ones from there: loaded from
// 32 - 4 * k on, all ones in the lanes from k on (k = 0..8).
alignas(32) constexpr std::array<std::uint8_t, 64> LANES_FROM = [] {
    std::array<std::uint8_t, 64> bytes{};
    for (std::size_t byte = 32; byte < 64; ++byte) {
        bytes[byte] = 0xFF;
    }
    return bytes;
}();

__attribute__((target("avx2"))) inline __m256i load_lanes(const std::uint8_t* bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// The eight notes' amounts from the given one on as bytes, in each 128-bit
// half: pos in bytes 0..7, neg in 8..15 (the negation saturated, so that
// -32768 gives 255).
__attribute__((target("avx2"))) inline __m256i amount_bytes(const std::int16_t* amounts) {
    const __m256i in_order = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(amounts)));
    return _mm256_packus_epi16(in_order, _mm256_subs_epi16(_mm256_setzero_si256(), in_order));
}

// Eight events with their velocities moved by the amounts in their lanes.
__attribute__((target("avx2"))) inline __m256i moved(__m256i group, __m256i bytes, __m256i pos_lanes, __m256i neg_lanes,
                                                     __m256i limit) {
    const __m256i pos = _mm256_shuffle_epi8(bytes, pos_lanes);
    const __m256i neg = _mm256_shuffle_epi8(bytes, neg_lanes);
    return _mm256_min_epu8(_mm256_subs_epu8(_mm256_adds_epu8(group, pos), neg), limit);
}

// Any group but eight notes or seven and a passable mark: the span of it
// the run works, its lanes from its end on left as they are. Kept out of the
// loop, so that the compiler does not merge the common groups' body into
// this one.
__attribute__((target("avx2"), noinline)) GroupSpan velocity_span_of_group(std::uint8_t* events, std::size_t notes_left,
                                                                              std::size_t marks_left,
                                                                              const std::int16_t* amounts) {
    const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(events));
    const auto commands = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(group, 24))));
    const __m256i codes = _mm256_and_si256(group, _mm256_set1_epi32(0xFE));
    const auto marks = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(codes, _mm256_set1_epi32(SAME_MEASURE)))));
    const GroupSpan span = group_span(EightCodes{commands, marks}, notes_left, marks_left);
    const __m256i outside = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(LANES_FROM.data() + 32 - EVENT_SIZE * span.events));
    const std::uint8_t* lanes = MARK_LANES[span.mark].data();
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(events),
                        moved(group, amount_bytes(amounts), _mm256_or_si256(load_lanes(lanes + POS_LANES), outside),
                              _mm256_or_si256(load_lanes(lanes + NEG_LANES), outside),
                              _mm256_or_si256(load_lanes(lanes + LIMITS), outside)));
    return span;
}

}  // namespace

bool processor_has_avx2() {
    static const bool found = platform::processor_features().avx2;
    return found;
}

// Eight notes, or seven and a measure mark the run passes and goes on after,
// go by one loop, the mark's lane choosing the tables (eight notes take
// those of no mark, kept in registers); any other group by
// the span of it the run works, and then the loop again. The loop follows
// pointers into the events and the amounts against their ends (the bounds
// copied, so that the stores into the events cannot make it read them
// again), and the marks it may still pass.
__attribute__((target("avx2"))) RunDone rcp_velocity_groups_avx2(std::uint8_t* first, const RunBounds& bounds,
                                                                const std::int16_t* amounts) {
    std::uint8_t* events = first;
    const std::int16_t* next_amounts = amounts;
    const GroupEnds ends = group_ends(first, bounds, amounts);
    std::size_t marks_left = bounds.marks;
    const __m256i plain_pos = load_lanes(MARK_LANES[NO_MARK].data() + POS_LANES);
    const __m256i plain_neg = load_lanes(MARK_LANES[NO_MARK].data() + NEG_LANES);
    const __m256i plain_limit = load_lanes(MARK_LANES[NO_MARK].data() + LIMITS);
    for (;;) {
        for (std::ptrdiff_t groups = groups_left(ends, events, next_amounts); groups > 0;
             groups = groups_left(ends, events, next_amounts)) {
            for (; groups > 0; --groups) {
                const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(events));
                // A command's code has its top bit set.
                const auto commands = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(group, 24))));
                if (commands == 0) {
                    // Eight notes, by the tables' constant lanes.
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(events),
                                        moved(group, amount_bytes(next_amounts), plain_pos, plain_neg, plain_limit));
                    events += 8 * EVENT_SIZE;
                    next_amounts += 8;
                    continue;
                }
                const auto lane = static_cast<std::size_t>(std::countr_zero(commands));
                if ((commands & (commands - 1)) != 0 || marks_left == 0 ||
                    !is_measure_mark(events[lane * EVENT_SIZE + EVENT_CODE])) {
                    goto other_group;
                }
                const std::uint8_t* lanes = MARK_LANES[lane].data();
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(events),
                                    moved(group, amount_bytes(next_amounts), load_lanes(lanes + POS_LANES),
                                          load_lanes(lanes + NEG_LANES), load_lanes(lanes + LIMITS)));
                events += 8 * EVENT_SIZE;
                next_amounts += 7;
                marks_left -= 1;
            }
        }
    other_group:
        if (next_amounts >= ends.notes || events >= ends.events) {
            break;
        }
        const GroupSpan span = velocity_span_of_group(events, static_cast<std::size_t>(ends.notes - next_amounts),
                                                         marks_left, next_amounts);
        events += span.events * EVENT_SIZE;
        next_amounts += span.notes;
        marks_left -= span.events - span.notes;
        if (span.ends) {
            break;
        }
    }
    return RunDone{static_cast<std::size_t>(events - first) / EVENT_SIZE, static_cast<std::size_t>(next_amounts - amounts)};
}

}  // namespace swaygen

#endif
