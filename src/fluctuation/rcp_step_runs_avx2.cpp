#include "fluctuation/rcp_step_runs_avx2.h"

#if SWAYGEN_RCP_STEP_IN_AVX2

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "platform/processor.h"
#include "rcp/layout.h"

// Each event is one 32-bit lane, its code the lowest byte, and its step and
// gate are worked as 32-bit numbers in the lanes where the events lie. A
// group's amounts come to the notes' lanes by one permutation of the eight
// amounts from its first note on (the notes after a measure mark take them
// moved up one lane) and a mask, which gives every other lane an amount of 0,
// and so outcomes of 0, which leave its bytes as they are.
//
// As in the SSE2 form, each step of the loop works out one group's outcomes,
// follows the drift chain through the group before and stores the one before
// that. The chain takes the sign of the drift from the flags of the add of
// the note before, a conditional move chooses the change from memory, and the
// change goes back to memory for the stores: two cycles a note on the chain.

namespace swaygen {

namespace {

static_assert(EVENT_SIZE == 4 && EVENT_CODE == 0 && EVENT_STEP == 1 && EVENT_GATE == 2 && EVENT_VELOCITY == 3);

// The lane group_span gives for a span without a measure mark.
inline constexpr unsigned NO_MARK = 8;
// A shuffle index with its top bit set gives a byte of 0.
inline constexpr std::uint8_t ZERO_BYTE = 0x80;

// Byte shuffles that take each event's byte at the given offset to the lowest
// byte of its lane, 0 in the others.
template <std::size_t OFFSET>
constexpr std::array<std::uint8_t, 32> byte_to_lane() {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t byte = 0; byte < 32; ++byte) {
        bytes[byte] = byte % EVENT_SIZE == 0 ? static_cast<std::uint8_t>(byte % 16 + OFFSET) : ZERO_BYTE;
    }
    return bytes;
}

alignas(32) constexpr std::array<std::uint8_t, 32> STEP_TO_LANE = byte_to_lane<EVENT_STEP>();
alignas(32) constexpr std::array<std::uint8_t, 32> GATE_TO_LANE = byte_to_lane<EVENT_GATE>();

// For each lane of a group's measure mark (NO_MARK for none): the amount each
// lane takes (its own note's, or the one before for the lanes after the mark)
// and all ones in every lane but the mark's.
struct MarkLanes {
    alignas(32) std::array<std::int32_t, 8> amount_of_lane;
    alignas(32) std::array<std::int32_t, 8> notes;
};

constexpr std::array<MarkLanes, NO_MARK + 1> make_mark_lanes() {
    std::array<MarkLanes, NO_MARK + 1> lanes{};
    for (unsigned mark = 0; mark <= NO_MARK; ++mark) {
        for (unsigned lane = 0; lane < 8; ++lane) {
            lanes[mark].amount_of_lane[lane] = static_cast<std::int32_t>(lane > mark ? lane - 1 : lane);
            lanes[mark].notes[lane] = lane == mark ? 0 : -1;
        }
    }
    return lanes;
}

constexpr std::array<MarkLanes, NO_MARK + 1> MARK_LANES = make_mark_lanes();

// All ones in the first eight lanes, 0 in the next eight: loaded from 8 - k
// on, all ones in the lanes below k (k = 0..8).
constexpr std::array<std::int32_t, 16> LANES_BELOW = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

__attribute__((target("avx2"))) inline __m256i load_lanes(const void* lanes) {
    return _mm256_load_si256(static_cast<const __m256i*>(lanes));
}

// The eight amounts from the given one on, one in each lane.
__attribute__((target("avx2"))) inline __m256i eight_amounts(const std::int16_t* amounts) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(amounts)));
}

// The amounts in the lanes of a group with a measure mark in the given lane,
// 0 in the mark's.
__attribute__((target("avx2"))) inline __m256i amounts_past_mark(unsigned mark, const std::int16_t* amounts) {
    const MarkLanes& lanes = MARK_LANES[mark];
    return _mm256_and_si256(_mm256_permutevar8x32_epi32(eight_amounts(amounts), load_lanes(lanes.amount_of_lane.data())),
                            load_lanes(lanes.notes.data()));
}

// Any group but eight notes or seven and a passable mark: the span of it
// the run works, and the amounts in its notes' lanes (0 in the others) in
// lanes. Kept out of the loop, which takes the common groups.
__attribute__((target("avx2"), noinline)) GroupSpan step_span_of_group(__m256i group, std::size_t notes_left, std::size_t marks_left,
                                                                      const std::int16_t* amounts, std::int32_t* lanes) {
    const auto commands = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(group, 24))));
    const __m256i codes = _mm256_and_si256(group, _mm256_set1_epi32(0xFE));
    const auto marks = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(codes, _mm256_set1_epi32(SAME_MEASURE)))));
    const GroupSpan span = group_span(EightCodes{commands, marks}, notes_left, marks_left);
    const __m256i in_span = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(LANES_BELOW.data() + 8 - span.events));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_and_si256(amounts_past_mark(span.mark, amounts), in_span));
    return span;
}

// A group's outcomes and change, each event in its 32-bit lane: down where
// the drift is at or above 0, up where it is below (each 0 where the changed
// step would leave 1..254), and the change the chain chose.
struct StepSlot {
    alignas(32) std::int32_t downs[8];
    alignas(32) std::int32_t ups[8];
    alignas(32) std::int32_t changes[8];
};

static_assert(offsetof(StepSlot, downs) == 0 && offsetof(StepSlot, ups) == 32 && offsetof(StepSlot, changes) == 64);

// Both outcomes of eight notes from their steps and amounts (0 in the lanes
// of other events). A shortened step stays at 1 or more while the amount is
// below it; a lengthened one stays at 254 or less while step + amount < 255.
__attribute__((target("avx2"))) inline void store_outcomes(StepSlot& slot, __m256i step, __m256i amounts) {
    const __m256i down = _mm256_sign_epi32(amounts, _mm256_cmpgt_epi32(step, amounts));
    const __m256i up = _mm256_and_si256(amounts, _mm256_cmpgt_epi32(_mm256_set1_epi32(255), _mm256_add_epi32(step, amounts)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(slot.downs), down);
    _mm256_store_si256(reinterpret_cast<__m256i*>(slot.ups), up);
}

#define SWAYGEN_CHAIN_NOTE(K)                  \
    "movl 32+4*" #K "(%[slot]), %[change]\n\t" \
    "cmovnsl 4*" #K "(%[slot]), %[change]\n\t" \
    "addl %[change], %[drift]\n\t"             \
    "movl %[change], 64+4*" #K "(%[slot])\n\t"

// The drift chain through a group: each note's change is its outcome down
// where the drift is at or above 0 (the sign from the add before), up where
// it is below.
inline void follow_group(std::int32_t& drift, StepSlot& slot) {
    std::int32_t change;
    asm("testl %[drift], %[drift]\n\t" SWAYGEN_CHAIN_NOTE(0) SWAYGEN_CHAIN_NOTE(1) SWAYGEN_CHAIN_NOTE(2) SWAYGEN_CHAIN_NOTE(3)
            SWAYGEN_CHAIN_NOTE(4) SWAYGEN_CHAIN_NOTE(5) SWAYGEN_CHAIN_NOTE(6) SWAYGEN_CHAIN_NOTE(7)
        : [drift] "+r"(drift), [change] "=&r"(change), "=m"(slot.changes)
        : [slot] "r"(&slot), "m"(slot.downs), "m"(slot.ups)
        : "cc");
}

#undef SWAYGEN_CHAIN_NOTE

// Eight events with their changes: the step moved by its change, the gate
// with it where the note overlaps the next event (before or after the
// change, so past the shorter of the two steps), clamped to 1..255. A change
// of 0 leaves an event's bytes as they are. Both sums stay within their
// bytes, so they carry nothing into the next.
__attribute__((target("avx2"))) inline void store_changes(std::uint8_t* events, __m256i step_to_lane, __m256i gate_to_lane,
                                                          const StepSlot& slot) {
    const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(events));
    const __m256i change = load_lanes(slot.changes);
    const __m256i step = _mm256_shuffle_epi8(group, step_to_lane);
    const __m256i gate = _mm256_shuffle_epi8(group, gate_to_lane);
    const __m256i overlaps = _mm256_cmpgt_epi32(gate, _mm256_min_epi32(step, _mm256_add_epi32(step, change)));
    const __m256i moved = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(gate, change), _mm256_set1_epi32(1)),
                                           _mm256_set1_epi32(255));
    const __m256i gate_change = _mm256_and_si256(overlaps, _mm256_sub_epi32(moved, gate));
    const __m256i timing_change = _mm256_add_epi32(change, _mm256_slli_epi32(gate_change, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(events), _mm256_add_epi32(group, _mm256_slli_epi32(timing_change, 8 * EVENT_STEP)));
}

}  // namespace

bool step_runs_in_avx2() {
    static const bool found = platform::processor_features().avx2;
    return found;
}

// Each step of the loop takes the next group: eight notes, or seven and a
// measure mark the run passes and goes on after, by the inner loop, which
// counts the groups the events and the amounts last for (the bounds copied,
// so that the stores into the events cannot make it read them again); any
// other group by the span of it the run works, and then the inner loop again.
// A group's stores come two steps after its events were read, from those
// same events: an event past a span's notes is stored as it was read, and
// only a later span, whose stores come later, changes it.
__attribute__((target("avx2"))) RunDone rcp_step_groups_avx2(std::uint8_t* first, const RunBounds& bounds,
                                                            const std::int16_t* amounts, std::int32_t& drift) {
    std::uint8_t* events = first;
    const std::int16_t* next_amounts = amounts;
    const GroupEnds ends = group_ends(first, bounds, amounts);
    std::size_t marks_left = bounds.marks;
    const __m256i step_to_lane = load_lanes(STEP_TO_LANE.data());
    const __m256i gate_to_lane = load_lanes(GATE_TO_LANE.data());

    // The loop starts with two groups of outcomes 0 before the run's first,
    // their events a scratch copy: they move no drift and change nothing,
    // and spare the loop a test for its first two steps.
    alignas(32) std::uint8_t scratch[8 * EVENT_SIZE];
    StepSlot slots[3];
    StepSlot* worked = &slots[0];    // outcomes worked out, the chain still to go through
    StepSlot* followed = &slots[1];  // the chain went through, the stores still to do
    StepSlot* spare = &slots[2];
    _mm256_store_si256(reinterpret_cast<__m256i*>(scratch), _mm256_setzero_si256());
    _mm256_store_si256(reinterpret_cast<__m256i*>(worked->downs), _mm256_setzero_si256());
    _mm256_store_si256(reinterpret_cast<__m256i*>(worked->ups), _mm256_setzero_si256());
    _mm256_store_si256(reinterpret_cast<__m256i*>(followed->changes), _mm256_setzero_si256());
    std::uint8_t* worked_events = scratch;
    std::uint8_t* followed_events = scratch;
    alignas(32) std::int32_t span_amounts[8];
    std::int32_t d = drift;

    // One step: the group's outcomes, the chain through the group before,
    // the stores of the one before that.
    const auto step = [&](__m256i group, __m256i lane_amounts) __attribute__((target("avx2"))) {
        store_outcomes(*spare, _mm256_shuffle_epi8(group, step_to_lane), lane_amounts);
        follow_group(d, *worked);
        store_changes(followed_events, step_to_lane, gate_to_lane, *followed);
        StepSlot* const done_with = followed;
        followed = worked;
        followed_events = worked_events;
        worked = spare;
        worked_events = events;
        spare = done_with;
    };
    for (;;) {
        for (std::ptrdiff_t groups = groups_left(ends, events, next_amounts); groups > 0;
             groups = groups_left(ends, events, next_amounts)) {
            for (; groups > 0; --groups) {
                const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(events));
                // A command's code has its top bit set.
                const auto commands = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(group, 24))));
                if (commands == 0) {
                    step(group, eight_amounts(next_amounts));
                    events += 8 * EVENT_SIZE;
                    next_amounts += 8;
                    continue;
                }
                const auto lane = static_cast<unsigned>(std::countr_zero(commands));
                if ((commands & (commands - 1)) != 0 || marks_left == 0 || !is_measure_mark(events[lane * EVENT_SIZE + EVENT_CODE])) {
                    goto other_group;
                }
                step(group, amounts_past_mark(lane, next_amounts));
                events += 8 * EVENT_SIZE;
                next_amounts += 7;
                marks_left -= 1;
            }
        }
    other_group:
        if (next_amounts >= ends.notes || events >= ends.events) {
            break;
        }
        const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(events));
        const GroupSpan span = step_span_of_group(group, static_cast<std::size_t>(ends.notes - next_amounts), marks_left,
                                                 next_amounts, span_amounts);
        step(group, load_lanes(span_amounts));
        events += span.events * EVENT_SIZE;
        next_amounts += span.notes;
        marks_left -= span.events - span.notes;
        if (span.ends) {
            break;
        }
    }
    store_changes(followed_events, step_to_lane, gate_to_lane, *followed);
    follow_group(d, *worked);
    store_changes(worked_events, step_to_lane, gate_to_lane, *worked);
    drift = d;
    return RunDone{static_cast<std::size_t>(events - first) / EVENT_SIZE, static_cast<std::size_t>(next_amounts - amounts)};
}

}  // namespace swaygen

#endif
