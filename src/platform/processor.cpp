#include "platform/processor.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// With the GNU C library the features come from what it found when the
// program started. The compiler's own check (__builtin_cpu_supports) links in
// a start-up routine that asks the processor again in every run, whether
// anything needs the answer or not, and each such question (cpuid) stops a
// virtual machine for microseconds: about a tenth of a millisecond a run.
#if __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
// The header's inline functions return C's _Bool, which clang's C++ lacks.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define SWAYGEN_FEATURES_FROM_C_LIBRARY 1
#else
#define SWAYGEN_FEATURES_FROM_C_LIBRARY 0
#endif

namespace swaygen::platform {

ProcessorFeatures processor_features() {
    ProcessorFeatures features;
#if SWAYGEN_FEATURES_FROM_C_LIBRARY
    features.sse4_1 = CPU_FEATURE_ACTIVE(SSE4_1) != 0;
    features.avx2 = CPU_FEATURE_ACTIVE(AVX2) != 0;
#else
    features.sse4_1 = __builtin_cpu_supports("sse4.1") != 0;
    features.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
    return features;
}

}  // namespace swaygen::platform

#endif
