// Runs of RCP notes worked eight events (two groups of 16 bytes) at a time
// in SSE2, the x86-64 baseline: each event one 32-bit lane of code, step,
// gate and velocity from its lowest byte up, its values worked in 16-bit
// lanes. The passes use these on RCP tracks where SSE2 is there; everywhere
// else (G36, WebAssembly) they use the portable note-by-note forms in
// pass_events.h, which the tests hold equal to these. Within eight events of
// the track's end a run goes on note by note.
#pragma once

#if defined(__SSE2__)
#define SWAYGEN_RCP_RUNS_IN_SSE2 1

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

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

// How many of eight events (two groups) from the first on are notes, up to
// the first that is not: the codes' top bits are bits 0, 4, 8 and 12 of each
// group's byte mask.
inline std::size_t notes_of_eight(__m128i low, __m128i high) {
    const auto commands = (static_cast<unsigned>(_mm_movemask_epi8(low)) |
                           static_cast<unsigned>(_mm_movemask_epi8(high)) << 16) & 0x11111111u;
    return static_cast<std::size_t>(std::countr_zero(commands)) / 4;  // 8 for none
}

// 0xFF000000 (the velocity byte) in the lanes of the events before a run's
// end and 0 after it: the window from index 8 - left on holds a lane mask
// for the next eight events when left (at most 8) of the run's notes remain.
inline constexpr std::uint32_t VELOCITY_WINDOW[16] = {
    0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
    0, 0, 0, 0, 0, 0, 0, 0};

// Velocities moved by the amounts and clamped to 0..127, eight events (two
// groups) at a time while eight may be read, for the notes from first on up
// to the first event that is not one or limit notes: the velocities in
// 16-bit lanes, the sum saturated to 16 bits, then clamped there; the events
// past the run's end are left as they are. Gives the count of notes done,
// short of a multiple of eight where the run ended. amounts may be read up to
// seven past the run's last note.
inline std::size_t rcp_velocity_groups(std::uint8_t* first, std::size_t limit, std::size_t room, const std::int16_t* amounts) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(127);
    std::size_t j = 0;
    for (; j < limit && j + 8 <= room; j += 8) {
        std::uint8_t* events = first + j * EVENT_SIZE;
        const __m128i low = load_group(events);
        const __m128i high = load_group(events + 4 * EVENT_SIZE);
        const std::size_t notes = std::min(notes_of_eight(low, high), limit - j);
        const __m128i velocities = _mm_packs_epi32(_mm_srli_epi32(low, 24), _mm_srli_epi32(high, 24));
        const __m128i sum = _mm_adds_epi16(velocities, _mm_loadu_si128(reinterpret_cast<const __m128i*>(amounts + j)));
        const __m128i clamped = _mm_min_epi16(_mm_max_epi16(sum, zero), top);
        const std::uint32_t* window = VELOCITY_WINDOW + 8 - notes;
        const __m128i mask_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
        const __m128i mask_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 4));
        const __m128i new_low = _mm_slli_epi32(_mm_unpacklo_epi16(clamped, zero), 24);
        const __m128i new_high = _mm_slli_epi32(_mm_unpackhi_epi16(clamped, zero), 24);
        store_group(events, _mm_xor_si128(low, _mm_and_si128(_mm_xor_si128(low, new_low), mask_low)));
        store_group(events + 4 * EVENT_SIZE, _mm_xor_si128(high, _mm_and_si128(_mm_xor_si128(high, new_high), mask_high)));
        if (notes < 8) {
            return j + notes;
        }
    }
    return j;
}

// All ones in the 16-bit lanes of the events before a run's end and 0 after
// it: the window from index 8 - left on, as VELOCITY_WINDOW.
inline constexpr std::int16_t LANE_WINDOW[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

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

// One note of the drift chain: the drift moves by down, or by up where it is
// below 0, the difference taken by the mask of its sign (a conditional here
// becomes a jump on random data); the drift after the note goes into lane K
// of after.
template <int K>
void follow_lane(std::int32_t& drift, const std::int16_t* downs, const std::int16_t* ups, __m128i& after) {
    const std::int32_t below_0_mask = drift >> 31;
    drift = drift + downs[K] + ((ups[K] - downs[K]) & below_0_mask);
    // The low 16 bits: the differences of drifts stay exact in them.
    after = _mm_insert_epi16(after, static_cast<std::int16_t>(drift), K);
}

// The drift chain over eight notes: gives each note's change (the drift
// after it less the drift before it, exact in 16 bits) and leaves the drift
// after the eighth. The drifts go into lanes from registers, not through
// memory, where a vector load of eight scalar stores would wait for them.
template <int... K>
__m128i follow_eight(std::int32_t& drift, const EightOutcomes& outcomes, std::integer_sequence<int, K...>) {
    alignas(16) std::int16_t downs[8];
    alignas(16) std::int16_t ups[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(downs), outcomes.down);
    _mm_store_si128(reinterpret_cast<__m128i*>(ups), outcomes.up);
    const std::int32_t before = drift;
    __m128i after = _mm_setzero_si128();
    (follow_lane<K>(drift, downs, ups, after), ...);
    return _mm_sub_epi16(after, _mm_insert_epi16(_mm_slli_si128(after, 2), static_cast<std::int16_t>(before), 0));
}

// Eight events with their changes: the step moved by its change, the gate
// with it where the note overlaps the next event (before or after the
// change), clamped to 0..255. A change of 0 leaves an event's bytes as they
// are.
inline void store_eight(std::uint8_t* events, __m128i low, __m128i high, __m128i step, __m128i change) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i gate = eight_bytes<EVENT_GATE>(low, high);
    const __m128i new_step = _mm_add_epi16(step, change);
    const __m128i overlaps = _mm_or_si128(_mm_cmpgt_epi16(gate, step), _mm_cmpgt_epi16(gate, new_step));
    const __m128i moved = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(gate, change), zero), _mm_set1_epi16(255));
    const __m128i new_gate = _mm_or_si128(_mm_and_si128(overlaps, moved), _mm_andnot_si128(overlaps, gate));
    // Step and gate side by side, as they lie in the event.
    const __m128i timing = _mm_or_si128(new_step, _mm_slli_epi16(new_gate, 8));
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF0000FFu));
    store_group(events, _mm_or_si128(_mm_and_si128(low, keep), _mm_slli_epi32(_mm_unpacklo_epi16(timing, zero), 8 * EVENT_STEP)));
    store_group(events + 4 * EVENT_SIZE,
                _mm_or_si128(_mm_and_si128(high, keep), _mm_slli_epi32(_mm_unpackhi_epi16(timing, zero), 8 * EVENT_STEP)));
}

// The step change for the notes from first on up to the first event that is
// not one or limit notes, eight events at a time while eight may be read:
// both outcomes, the drift chain choosing between them, the stores. Gives the
// count of notes done, short of a multiple of eight where the run ended.
inline std::size_t rcp_step_groups(std::uint8_t* first, std::size_t limit, std::size_t room, const std::int16_t* amounts,
                                   std::int32_t& drift) {
    std::size_t j = 0;
    for (; j < limit && j + 8 <= room; j += 8) {
        std::uint8_t* events = first + j * EVENT_SIZE;
        const __m128i low = load_group(events);
        const __m128i high = load_group(events + 4 * EVENT_SIZE);
        const std::size_t notes = std::min(notes_of_eight(low, high), limit - j);
        const __m128i mine = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LANE_WINDOW + 8 - notes));
        const __m128i step = eight_bytes<EVENT_STEP>(low, high);
        const EightOutcomes outcomes = step_outcomes(step, _mm_loadu_si128(reinterpret_cast<const __m128i*>(amounts + j)), mine);
        store_eight(events, low, high, step, follow_eight(drift, outcomes, std::make_integer_sequence<int, 8>{}));
        if (notes < 8) {
            return j + notes;
        }
    }
    return j;
}

}  // namespace swaygen

#else
#define SWAYGEN_RCP_RUNS_IN_SSE2 0

namespace swaygen {
inline constexpr bool RCP_RUNS_IN_SSE2 = false;
}  // namespace swaygen

#endif
