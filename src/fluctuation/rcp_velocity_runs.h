// The velocity run on RCP tracks in AVX2, eight events (one 256-bit vector)
// at a time, where the processor has it (asked once); the SSE2 form in
// rcp_runs_sse2.h stays for processors without, and the portable form in
// pass_events.h everywhere else. The tests hold every form equal to the
// portable one.
//
// The velocity is the highest byte of each event's 32-bit lane, and is worked
// there as a byte: with pos = clamp(a, 0, 255) and neg = clamp(-a, 0, 255)
// in that byte and 0 in the others,
//
//   min_epu8(subs_epu8(adds_epu8(v, pos), neg), 127) = clamp(v + a, 0, 127)
//
// for every velocity byte 0..255 and every amount a, and the code, step and
// gate bytes stay as they are (a limit of 255 in them). The amounts come to
// the lanes by one byte shuffle each, from a table by the lane of the group's
// measure mark: the notes after it take the amounts moved up one lane, and
// the mark's own lane takes none and a limit of 255.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fluctuation/note_runs.h"

#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define SWAYGEN_RCP_VELOCITY_IN_AVX2 1
#else
#define SWAYGEN_RCP_VELOCITY_IN_AVX2 0
#endif

namespace swaygen {

#if SWAYGEN_RCP_VELOCITY_IN_AVX2
// Whether the processor has AVX2, asked once.
bool processor_has_avx2();

// The velocity run from first on, eight events at a time while eight may be
// read, as velocity_run_portable for the RCP layout: the j-th note moved by
// amounts[j] and clamped to 0..127. Only for a processor with AVX2. Gives
// what was done; the run goes on event by event where it did not end.
// amounts may be read up to seven past the run's last note.
RunDone rcp_velocity_groups_avx2(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts);
#endif

}  // namespace swaygen
