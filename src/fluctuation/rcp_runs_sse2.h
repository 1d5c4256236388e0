// Runs of RCP notes worked eight events (two groups of 16 bytes) at a time
// in SSE2, the x86-64 baseline: each event one 32-bit lane of code, step,
// gate and velocity from its lowest byte up, its values worked in 16-bit
// lanes. The passes use these on RCP tracks where SSE2 is there (the step
// run its AVX2 form, rcp_step_runs_avx2.h, where the processor has that);
// everywhere else (G36, WebAssembly) they use the portable note-by-note forms
// in pass_events.h, which the tests hold equal to these. Within eight events of
// the track's end a run goes on event by event.
//
// A run's measure marks take no amounts: each step of the loop works a span
// of up to eight events with at most one mark in it, the amounts of the
// notes after the mark moved up a lane, and the next span starts at a second
// mark.
#pragma once

#if defined(__SSE2__)
#define SWAYGEN_RCP_RUNS_IN_SSE2 1

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "fluctuation/note_runs.h"
#include "rcp/layout.h"

namespace swaygen {

inline constexpr bool RCP_RUNS_IN_SSE2 = true;
// The lanes below take the code as the lowest byte and the velocity as the
// highest.
static_assert(EVENT_SIZE == 4 && EVENT_CODE == 0 && EVENT_STEP == 1 && EVENT_GATE == 2 && EVENT_VELOCITY == 3);

inline __m128i load_group(const std::uint8_t* events) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(events));
}

inline void store_group(std::uint8_t* events, __m128i group) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(events), group);
}

// The byte at the given offset of each event, in its 32-bit lane.
template <int OFFSET>
__m128i event_byte(__m128i group) {
    return _mm_and_si128(_mm_srli_epi32(group, OFFSET * 8), _mm_set1_epi32(0xFF));
}

// The byte at the given offset of eight events (two groups) in 16-bit lanes.
template <int OFFSET>
__m128i eight_bytes(__m128i low, __m128i high) {
    return _mm_packs_epi32(event_byte<OFFSET>(low), event_byte<OFFSET>(high));
}

inline unsigned byte_tops(__m128i lanes) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lanes, lanes))) & 0xFFu;
}

inline EightCodes eight_codes(__m128i codes) {
    const __m128i marks = _mm_cmpeq_epi16(_mm_and_si128(codes, _mm_set1_epi16(0xFE)), _mm_set1_epi16(SAME_MEASURE));
    return EightCodes{byte_tops(_mm_slli_epi16(codes, 8)), byte_tops(marks)};
}

// All ones in the 16-bit lanes before a lane and 0 from it on: the window
// from index 8 - lane on (lane 0..8).
inline constexpr std::int16_t LANE_WINDOW[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// All ones in one 16-bit lane alone: the window from index 8 - lane on (none
// for lane 8).
inline constexpr std::int16_t LANE_AT[16] = {0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};

// A span's lanes: all ones in the 16-bit lanes of its notes, and the
// amounts of those notes in their lanes (those after the mark moved up one),
// from the amounts of its first note on.
struct SpanLanes {
    __m128i notes;
    __m128i amounts;
};

inline SpanLanes span_lanes(const GroupSpan& span, const std::int16_t* amounts) {
    const __m128i in_span = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LANE_WINDOW + 8 - span.events));
    const __m128i at_mark = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LANE_AT + 8 - span.mark));
    const __m128i before_mark = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LANE_WINDOW + 8 - span.mark));
    const __m128i in_order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(amounts));
    const __m128i moved_up = _mm_slli_si128(in_order, 2);
    return SpanLanes{_mm_andnot_si128(at_mark, in_span),
                     _mm_or_si128(_mm_and_si128(before_mark, in_order), _mm_andnot_si128(before_mark, moved_up))};
}

// Eight events of which one is a measure mark and the rest notes.
inline bool lone_mark(EightCodes codes) {
    return codes.commands == codes.marks && codes.marks != 0 && (codes.marks & (codes.marks - 1)) == 0;
}

// The lanes of such eight events in a run that passes the mark and goes on
// after them: every lane but the mark's, the amounts after it moved up one.
inline SpanLanes lone_mark_lanes(unsigned mark, const std::int16_t* amounts) {
    const __m128i at_mark = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LANE_AT + 8 - mark));
    const __m128i before_mark = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LANE_WINDOW + 8 - mark));
    const __m128i in_order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(amounts));
    const __m128i moved_up = _mm_slli_si128(in_order, 2);
    return SpanLanes{_mm_xor_si128(at_mark, _mm_set1_epi16(-1)),
                     _mm_or_si128(_mm_and_si128(before_mark, in_order), _mm_andnot_si128(before_mark, moved_up))};
}

// A run within its bounds, eight events (two groups) at a time while eight
// may be read: plain(events, low, high, amounts) changes eight notes where
// the group holds nothing else and the run has room for them, and
// work(events, low, high, lanes) the seven notes of eight events with a lone
// mark the run passes and goes on after, and group_span's span otherwise. A plain of
// nullptr has work take the eight notes too, with constant lanes (which the
// compiler may merge into one body with the spans'). Gives what was done; the
// run goes on event by event where it did not end.
template <typename Plain, typename Work>
RunDone rcp_groups(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts, Plain&& plain, Work&& work) {
    RunDone done;
    std::size_t marks_left = bounds.marks;
    while (done.notes < bounds.notes && done.events + 8 <= bounds.room) {
        std::uint8_t* events = first + done.events * EVENT_SIZE;
        const __m128i low = load_group(events);
        const __m128i high = load_group(events + 4 * EVENT_SIZE);
        const __m128i codes = eight_bytes<EVENT_CODE>(low, high);
        const std::int16_t* next_amounts = amounts + done.notes;
        if (byte_tops(_mm_slli_epi16(codes, 8)) == 0 && bounds.notes - done.notes >= 8) {
            const __m128i eight_amounts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next_amounts));
            if constexpr (std::is_same_v<std::decay_t<Plain>, std::nullptr_t>) {
                work(events, low, high, SpanLanes{_mm_set1_epi16(-1), eight_amounts});
            } else {
                plain(events, low, high, eight_amounts);
            }
            done.events += 8;
            done.notes += 8;
            continue;
        }
        const EightCodes eight = eight_codes(codes);
        if (lone_mark(eight) && marks_left > 0 && bounds.notes - done.notes >= 8) {
            work(events, low, high, lone_mark_lanes(static_cast<unsigned>(std::countr_zero(eight.marks)), next_amounts));
            done.events += 8;
            done.notes += 7;
            marks_left -= 1;
            continue;
        }
        const GroupSpan span = group_span(eight, bounds.notes - done.notes, marks_left);
        work(events, low, high, span_lanes(span, next_amounts));
        done.events += span.events;
        done.notes += span.notes;
        marks_left -= span.events - span.notes;
        if (span.ends) {
            break;
        }
    }
    return done;
}

// Eight velocities in 16-bit lanes moved by the amounts, the sum saturated
// to 16 bits, then clamped to 0..127.
inline __m128i moved_velocities(__m128i low, __m128i high, __m128i amounts) {
    const __m128i velocities = _mm_packs_epi32(_mm_srli_epi32(low, 24), _mm_srli_epi32(high, 24));
    const __m128i sum = _mm_adds_epi16(velocities, amounts);
    return _mm_min_epi16(_mm_max_epi16(sum, _mm_setzero_si128()), _mm_set1_epi16(127));
}

// Velocities moved by the amounts and clamped to 0..127, a run's spans of
// eight events at a time; the events past a span's notes are left as they
// are. Eight notes with nothing else among them go by their own body, with
// no lane masks, which the compiler would otherwise build for every group.
// amounts may be read up to seven past the run's last note.
inline RunDone rcp_velocity_groups(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts) {
    const auto plain = [](std::uint8_t* events, __m128i low, __m128i high, __m128i amounts_in_lanes) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i clamped = moved_velocities(low, high, amounts_in_lanes);
        const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
        store_group(events, _mm_or_si128(_mm_and_si128(low, keep), _mm_slli_epi32(_mm_unpacklo_epi16(clamped, zero), 24)));
        store_group(events + 4 * EVENT_SIZE,
                    _mm_or_si128(_mm_and_si128(high, keep), _mm_slli_epi32(_mm_unpackhi_epi16(clamped, zero), 24)));
    };
    const auto span = [](std::uint8_t* events, __m128i low, __m128i high, const SpanLanes& lanes) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i velocity_byte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const __m128i clamped = moved_velocities(low, high, lanes.amounts);
        const __m128i mask_low = _mm_and_si128(_mm_unpacklo_epi16(lanes.notes, lanes.notes), velocity_byte);
        const __m128i mask_high = _mm_and_si128(_mm_unpackhi_epi16(lanes.notes, lanes.notes), velocity_byte);
        const __m128i new_low = _mm_slli_epi32(_mm_unpacklo_epi16(clamped, zero), 24);
        const __m128i new_high = _mm_slli_epi32(_mm_unpackhi_epi16(clamped, zero), 24);
        store_group(events, _mm_or_si128(_mm_andnot_si128(mask_low, low), _mm_and_si128(mask_low, new_low)));
        store_group(events + 4 * EVENT_SIZE, _mm_or_si128(_mm_andnot_si128(mask_high, high), _mm_and_si128(mask_high, new_high)));
    };
    return rcp_groups(first, bounds, amounts, plain, span);
}

// Both outcomes of the step change for eight notes: down, where the drift is
// at or above 0, and up, where it is below, each 0 where the changed step
// would leave 1..254 (so both lie within -254..254) and in the lanes that
// mine leaves out.
struct EightOutcomes {
    __m128i down;
    __m128i up;
};

inline EightOutcomes step_outcomes(__m128i step, __m128i amounts, __m128i mine) {
    // A shortened step stays at 1 or more while d < step; a lengthened one
    // stays at 254 or less while step + d < 255 (a saturated sum).
    const __m128i shortened = _mm_and_si128(_mm_cmpgt_epi16(step, amounts), amounts);
    const __m128i lengthened = _mm_and_si128(_mm_cmpgt_epi16(_mm_set1_epi16(255), _mm_adds_epi16(step, amounts)), amounts);
    return EightOutcomes{_mm_and_si128(mine, _mm_sub_epi16(_mm_setzero_si128(), shortened)), _mm_and_si128(mine, lengthened)};
}

// One note of the drift chain: the drift moves by down where it is at or
// above 0, by up where it is below, and bits takes one more bit at its
// lowest, set where the drift was at or above 0. Here with a mask of the
// sign, for any compiler.
inline void follow_note_by_mask(std::int32_t& drift, std::int32_t down, std::int32_t up, std::uint32_t& bits) {
    const std::int32_t below_0_mask = drift >> 31;
    bits = (bits << 1) | static_cast<std::uint32_t>(below_0_mask + 1);
    drift = drift + (down ^ ((down ^ up) & below_0_mask));
}

// The same on x86-64 with GCC or Clang: a conditional move chooses the
// change and the bit is the carry of the same comparison (in C++ the
// compiler may make a jump of the select, which the drift's random sign
// would mispredict about every other note). Three cycles a note on the
// chain, as the mask's form, in fewer instructions: the chain runs alongside
// the groups' other work, whose instructions are what the run waits for
// (both sums before the move, two cycles a note but one instruction more,
// measured slower).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SWAYGEN_DRIFT_BY_CMOV 1
inline void follow_note_by_cmov(std::int32_t& drift, std::int32_t down, std::int32_t up, std::uint32_t& bits) {
    std::int32_t change = down;
    // drift - 0x80000000 borrows (sets the carry) where the drift is at or
    // above 0.
    asm("cmpl $-2147483648, %[drift]\n\t"
        "cmovael %[up], %[change]\n\t"
        "adcl %[bits], %[bits]\n\t"
        "addl %[change], %[drift]"
        : [drift] "+r"(drift), [change] "+r"(change), [bits] "+r"(bits)
        : [up] "r"(up)
        : "cc");
}
#else
#define SWAYGEN_DRIFT_BY_CMOV 0
#endif

inline void follow_note(std::int32_t& drift, std::int32_t down, std::int32_t up, std::uint32_t& bits) {
#if SWAYGEN_DRIFT_BY_CMOV
    follow_note_by_cmov(drift, down, up, bits);
#else
    follow_note_by_mask(drift, down, up, bits);
#endif
}

#if defined(__GNUC__) || defined(__clang__)
#define SWAYGEN_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define SWAYGEN_ALWAYS_INLINE
#endif

// The drift chain over eight notes, from both outcomes of each in memory:
// leaves the drift after the eighth and gives a bit for each note, bit 7 - k
// for note k, set where its drift was at or above 0 (its outcome down).
// Inlined always: GCC made a call of it, which took the drift through
// memory.
template <int... K>
SWAYGEN_ALWAYS_INLINE inline std::uint32_t follow_eight(std::int32_t& drift, const std::int16_t* downs, const std::int16_t* ups,
                           std::integer_sequence<int, K...>) {
    // A local drift, which the chain keeps in a register.
    std::int32_t d = drift;
    std::uint32_t bits = 0;
    (follow_note(d, downs[K], ups[K], bits), ...);
    drift = d;
    return bits;
}

// All ones in the 16-bit lanes whose bit of bits is set, lane k for bit 7 - k.
inline __m128i lanes_of_bits(std::uint32_t bits) {
    const __m128i lane_bits = _mm_setr_epi16(128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i low = _mm_shufflelo_epi16(_mm_cvtsi32_si128(static_cast<int>(bits)), 0);
    return _mm_cmpeq_epi16(_mm_and_si128(_mm_shuffle_epi32(low, 0), lane_bits), lane_bits);
}

// Each event's step and gate in a 16-bit lane, the step its lower byte: the
// event's bytes 1..2, sign extended from bit 15 so that the pack keeps them.
inline __m128i eight_timings(__m128i low, __m128i high) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 8), 16), _mm_srai_epi32(_mm_slli_epi32(high, 8), 16));
}

// Eight events with their changes: the step moved by its change, the gate
// with it where the note overlaps the next event (before or after the
// change, so past the shorter of the two steps), clamped to 1..255. A change
// of 0 leaves an event's bytes as they are.
inline void store_eight(std::uint8_t* events, __m128i low, __m128i high, __m128i change) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i timing = eight_timings(low, high);
    const __m128i step = _mm_and_si128(timing, _mm_set1_epi16(0xFF));
    const __m128i gate = _mm_srli_epi16(timing, 8);
    const __m128i new_step = _mm_add_epi16(step, change);
    const __m128i overlaps = _mm_cmpgt_epi16(gate, _mm_min_epi16(step, new_step));
    const __m128i moved = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(gate, change), _mm_set1_epi16(1)), _mm_set1_epi16(255));
    const __m128i gate_change = _mm_and_si128(overlaps, _mm_sub_epi16(moved, gate));
    // Step and gate side by side, as they lie in the event; the sum carries
    // nothing from one byte to the other, both staying within 0..255.
    const __m128i new_timing = _mm_add_epi16(_mm_add_epi16(timing, change), _mm_slli_epi16(gate_change, 8));
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF0000FFu));
    store_group(events, _mm_or_si128(_mm_and_si128(low, keep), _mm_slli_epi32(_mm_unpacklo_epi16(new_timing, zero), 8 * EVENT_STEP)));
    store_group(events + 4 * EVENT_SIZE,
                _mm_or_si128(_mm_and_si128(high, keep), _mm_slli_epi32(_mm_unpackhi_epi16(new_timing, zero), 8 * EVENT_STEP)));
}

// A group's stores once the chain went through it: the change of each lane
// is its outcome down where its bit of bits is set, up elsewhere. The events
// are read again here, after the stores of the group before, which may have
// been a span of the same eight events.
inline void store_changes(std::uint8_t* events, const std::int16_t* downs, const std::int16_t* ups, std::uint32_t bits) {
    const __m128i low = load_group(events);
    const __m128i high = load_group(events + 4 * EVENT_SIZE);
    const __m128i down_lanes = lanes_of_bits(bits);
    const __m128i down = _mm_load_si128(reinterpret_cast<const __m128i*>(downs));
    const __m128i up = _mm_load_si128(reinterpret_cast<const __m128i*>(ups));
    const __m128i change = _mm_or_si128(_mm_and_si128(down_lanes, down), _mm_andnot_si128(down_lanes, up));
    store_eight(events, low, high, change);
}

// The step change for a run, its spans of eight events at a time: both
// outcomes, the drift chain choosing between them, the stores (every lane
// outside a span's notes, a mark's among them, has outcomes of 0 and keeps
// its bytes). Each stage works a group behind the one before it: a step of
// the loop works out one group's outcomes, follows the chain through the
// group before, and stores the one before that, so that each stage's inputs
// are ready when it starts and the processor works the chain alongside the
// rest.
struct StepSlot {
    alignas(16) std::int16_t downs[8];
    alignas(16) std::int16_t ups[8];
    std::uint8_t* events;
    std::uint32_t bits;
};

inline RunDone rcp_step_groups(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts,
                               std::int32_t& drift) {
    // The loop starts with two groups of outcomes 0 before the run's first,
    // their events a scratch copy: they move no drift and change nothing,
    // and spare the loop a test for its first two steps.
    alignas(16) std::uint8_t scratch[8 * EVENT_SIZE] = {};
    StepSlot slots[3];
    for (StepSlot& slot : slots) {
        _mm_store_si128(reinterpret_cast<__m128i*>(slot.downs), _mm_setzero_si128());
        _mm_store_si128(reinterpret_cast<__m128i*>(slot.ups), _mm_setzero_si128());
        slot.events = scratch;
        slot.bits = 0;
    }
    StepSlot* worked = &slots[0];    // outcomes worked out, the chain still to go through
    StepSlot* followed = &slots[1];  // the chain went through, the stores still to do
    StepSlot* spare = &slots[2];
    std::int32_t d = drift;
    const auto span = [&](std::uint8_t* events, __m128i low, __m128i high, const SpanLanes& lanes) {
        const EightOutcomes outcomes = step_outcomes(eight_bytes<EVENT_STEP>(low, high), lanes.amounts, lanes.notes);
        _mm_store_si128(reinterpret_cast<__m128i*>(spare->downs), outcomes.down);
        _mm_store_si128(reinterpret_cast<__m128i*>(spare->ups), outcomes.up);
        spare->events = events;
        worked->bits = follow_eight(d, worked->downs, worked->ups, std::make_integer_sequence<int, 8>{});
        store_changes(followed->events, followed->downs, followed->ups, followed->bits);
        StepSlot* const done_with = followed;
        followed = worked;
        worked = spare;
        spare = done_with;
    };
    const RunDone done = rcp_groups(first, bounds, amounts, nullptr, span);
    store_changes(followed->events, followed->downs, followed->ups, followed->bits);
    worked->bits = follow_eight(d, worked->downs, worked->ups, std::make_integer_sequence<int, 8>{});
    store_changes(worked->events, worked->downs, worked->ups, worked->bits);
    drift = d;
    return done;
}

}  // namespace swaygen

#else
#define SWAYGEN_RCP_RUNS_IN_SSE2 0

namespace swaygen {
inline constexpr bool RCP_RUNS_IN_SSE2 = false;
}  // namespace swaygen

#endif
