// The step run on RCP tracks in AVX2, eight events (one 256-bit vector) at a
// time, where the processor has it (asked once); the SSE2 form in
// rcp_runs_sse2.h stays for processors without, and the portable form in
// pass_events.h everywhere else. The tests hold every form equal to the
// portable one.
#pragma once

#include <cstdint>

#include "fluctuation/note_runs.h"

// Not for Windows: there GCC keeps the stack 16-byte aligned, and the 32-byte
// aligned slots and register spills the loop needs would not be.
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define SWAYGEN_RCP_STEP_IN_AVX2 1
#else
#define SWAYGEN_RCP_STEP_IN_AVX2 0
#endif

namespace swaygen {

#if SWAYGEN_RCP_STEP_IN_AVX2
// Whether the step run may take its AVX2 form on this processor, asked once.
bool step_runs_in_avx2();

// The step run from first on, eight events at a time while eight may be
// read, as step_run_portable for the RCP layout: the j-th note changed by
// amounts[j] at the drift the note before leaves. Only for a processor with
// AVX2. Gives what was done; the run goes on event by event where it did not
// end. amounts may be read up to seven past the run's last note.
RunDone rcp_step_groups_avx2(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts, std::int32_t& drift);
#endif

}  // namespace swaygen
