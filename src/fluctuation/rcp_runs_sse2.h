// Runs of RCP notes worked four events (16 bytes) at a time in SSE2, the
// x86-64 baseline: each event one 32-bit lane of code, step, gate and
// velocity from its lowest byte up. The passes use these on RCP tracks where
// SSE2 is there; everywhere else (G36, WebAssembly) they use the portable
// note-by-note forms in pass_events.h, which the tests hold equal to these.
// A run's last events that do not fill a group of four go note by note.
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "rcp/layout.h"

namespace swaygen {

inline constexpr bool RCP_RUNS_IN_SSE2 = true;
// The lanes below take the code as the lowest byte and the velocity as the
// highest.
static_assert(EVENT_SIZE == 4 && EVENT_CODE == 0 && EVENT_VELOCITY == 3);

// Four int16 amounts as sign-extended 32-bit lanes.
inline __m128i four_amounts(const std::int16_t* amounts) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(amounts));
    return _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16);
}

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

// How many events from first on, at most limit and at least 1 (first is a
// note), are notes; room events from first on may be read (limit <= room).
// The codes' top bits are bits 0, 4, 8 and 12 of a group's byte mask.
inline std::size_t rcp_note_run_length(const std::uint8_t* first, std::size_t limit, std::size_t room) {
    std::size_t n = 0;
    for (; n < limit && n + 4 <= room; n += 4) {
        const auto commands = static_cast<unsigned>(_mm_movemask_epi8(load_group(first + n * EVENT_SIZE))) & 0x1111u;
        if (commands != 0) {
            return std::min(limit, n + static_cast<std::size_t>(std::countr_zero(commands)) / 4);
        }
    }
    while (n < limit && first[n * EVENT_SIZE + EVENT_CODE] < NOTE_LIMIT) {
        ++n;
    }
    return std::min(limit, n);
}

// All ones in the lanes of a group's first `lanes` events (0..4).
inline __m128i first_lanes(std::size_t lanes) {
    const __m128i index = _mm_set_epi32(3, 2, 1, 0);
    return _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(lanes)), index);
}

// The groups of four events that cover a run of n notes, as far as room
// events from its first may be read: the notes they cover.
inline std::size_t covered_by_groups(std::size_t n, std::size_t room) {
    const std::size_t rounded = (n + 3) & ~std::size_t{3};
    return rounded <= room ? rounded : n & ~std::size_t{3};
}

// Velocities moved by the amounts and clamped to 0..127: the sum saturated to
// 16 bits, then clamped there. Works the groups that cover the run (the
// events past its end left as they are) and gives the count of its notes
// done. amounts may be read up to the end of the last group.
inline std::size_t rcp_velocity_groups(std::uint8_t* first, std::size_t n, std::size_t room, const std::int16_t* amounts) {
    const __m128i others = _mm_set1_epi32(0x00FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(127);
    const std::size_t covered = covered_by_groups(n, room);
    for (std::size_t j = 0; j < covered; j += 4) {
        std::uint8_t* events = first + j * EVENT_SIZE;
        const __m128i group = load_group(events);
        const __m128i sum = _mm_add_epi32(_mm_srli_epi32(group, 24), four_amounts(amounts + j));
        const __m128i clamped = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(sum, sum), zero), top);
        const __m128i velocity = _mm_slli_epi32(_mm_unpacklo_epi16(clamped, zero), 24);
        // The run's own lanes take the new velocity, the rest keep theirs.
        const __m128i mine = _mm_andnot_si128(others, first_lanes(n - j));
        const __m128i kept = _mm_andnot_si128(mine, group);
        store_group(events, _mm_or_si128(kept, _mm_and_si128(mine, velocity)));
    }
    return std::min(n, covered);
}

// Both outcomes of the step change for every note of the groups that cover a
// run: down, where the drift is at or above 0, and up minus down, where it
// is below, each outcome already 0 where the changed step would leave
// 1..254. Gives the count of lanes worked out, a multiple of four.
inline std::size_t rcp_step_outcomes(const std::uint8_t* first, std::size_t n, std::size_t room,
                                     const std::int16_t* amounts, std::int32_t* down, std::int32_t* up_minus_down) {
    const __m128i past_max = _mm_set1_epi32(255);
    const std::size_t covered = covered_by_groups(n, room);
    for (std::size_t j = 0; j < covered; j += 4) {
        const __m128i group = load_group(first + j * EVENT_SIZE);
        const __m128i step = event_byte<EVENT_STEP>(group);
        const __m128i d = four_amounts(amounts + j);
        // A shortened step stays at 1 or more while d < step; a lengthened
        // one stays at 254 or less while step + d < 255.
        const __m128i shortened = _mm_and_si128(_mm_cmpgt_epi32(step, d), d);
        const __m128i lengthened = _mm_and_si128(_mm_cmpgt_epi32(past_max, _mm_add_epi32(step, d)), d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(down + j), _mm_sub_epi32(_mm_setzero_si128(), shortened));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(up_minus_down + j), _mm_add_epi32(lengthened, shortened));
    }
    return covered;
}

// The changes the drift chose stored for whole groups: the step moved by its
// change, the gate with it where the note overlaps the next event (before or
// after the change), clamped to 0..255. A change of 0 leaves an event's bytes
// as they are.
inline void rcp_store_step_changes(std::uint8_t* first, std::size_t groups_end, const std::int32_t* change) {
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF0000FFu));
    const __m128i max_gate = _mm_set1_epi32(255);
    for (std::size_t j = 0; j < groups_end; j += 4) {
        std::uint8_t* events = first + j * EVENT_SIZE;
        const __m128i group = load_group(events);
        const __m128i step = event_byte<EVENT_STEP>(group);
        const __m128i gate = event_byte<EVENT_GATE>(group);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(change + j));
        const __m128i new_step = _mm_add_epi32(step, d);
        const __m128i overlaps = _mm_or_si128(_mm_cmpgt_epi32(gate, step), _mm_cmpgt_epi32(gate, new_step));
        const __m128i moved = _mm_add_epi32(gate, d);
        const __m128i at_least_0 = _mm_andnot_si128(_mm_srai_epi32(moved, 31), moved);
        const __m128i over = _mm_cmpgt_epi32(at_least_0, max_gate);
        const __m128i clamped = _mm_or_si128(_mm_and_si128(over, max_gate), _mm_andnot_si128(over, at_least_0));
        const __m128i new_gate = _mm_or_si128(_mm_and_si128(overlaps, clamped), _mm_andnot_si128(overlaps, gate));
        const __m128i changed = _mm_or_si128(_mm_slli_epi32(new_step, 8 * EVENT_STEP), _mm_slli_epi32(new_gate, 8 * EVENT_GATE));
        store_group(events, _mm_or_si128(_mm_and_si128(group, keep), changed));
    }
}

}  // namespace swaygen

#else

namespace swaygen {
inline constexpr bool RCP_RUNS_IN_SSE2 = false;
}  // namespace swaygen

#endif
