// What the processor offers beyond the instructions an x86-64 build assumes,
// for code that chooses its form once at run time.
#pragma once

namespace swaygen::platform {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
struct ProcessorFeatures {
    bool sse4_1 = false;
    bool avx2 = false;  // with the system saving the 256-bit registers
};

ProcessorFeatures processor_features();
#endif

}  // namespace swaygen::platform
