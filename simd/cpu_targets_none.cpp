#include "simd/cpu_targets.h"

// No SIMD target is taken at run time here (32-bit Arm): Highway's own look takes none there
// either, leaving its kernels to a build whose baseline has NEON.
std::int64_t cpu_simd_targets() { return 0; }
