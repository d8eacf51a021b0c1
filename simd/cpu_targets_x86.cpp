#include <cpuid.h>
#include <hwy/targets.h>

#include "simd/cpu_targets.h"

namespace {

struct registers {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

registers cpuid(unsigned leaf, unsigned subleaf = 0) {
  registers r;
  // GCC gives the highest leaf as unsigned, clang as int.
  if (static_cast<unsigned>(__get_cpuid_max(leaf & 0x80000000u, nullptr)) < leaf) return r;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

bool has(unsigned reg, int bit) { return (reg >> bit) & 1u; }

// The register state the system saves on a switch (XCR0), which a vector width needs beyond
// the instructions themselves.
unsigned long long saved_state() {
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<unsigned long long>(high) << 32) | low;
}

}  // namespace

std::int64_t cpu_simd_targets() {
  const registers one = cpuid(1), seven = cpuid(7), extended = cpuid(0x80000001u);
  const bool ssse3 = has(one.edx, 26) && has(one.ecx, 0) && has(one.ecx, 9);
  const bool sse4 = ssse3 && has(one.ecx, 19) && has(one.ecx, 20) && has(one.ecx, 1) &&
                    has(one.ecx, 25);  // SSE4.1, SSE4.2, PCLMUL, AES
  const bool os_saves_ymm = has(one.ecx, 27) && (saved_state() & 0x6) == 0x6;
  const bool avx2 = sse4 && os_saves_ymm && has(one.ecx, 28) && has(seven.ebx, 5) &&
                    has(seven.ebx, 3) && has(seven.ebx, 8) && has(one.ecx, 12) &&
                    has(one.ecx, 29) &&
                    has(extended.ecx, 5);  // AVX, AVX2, BMI, BMI2, FMA, F16C, LZCNT
  const bool os_saves_zmm = os_saves_ymm && (saved_state() & 0xe6) == 0xe6;
  const bool avx3 = avx2 && os_saves_zmm && has(seven.ebx, 16) && has(seven.ebx, 17) &&
                    has(seven.ebx, 30) && has(seven.ebx, 31);  // AVX-512 F, DQ, BW, VL
  return (ssse3 ? HWY_SSSE3 : 0) | (sse4 ? HWY_SSE4 : 0) | (avx2 ? HWY_AVX2 : 0) |
         (avx3 ? HWY_AVX3 : 0);
}
