#include <hwy/targets.h>
#include <sys/auxv.h>

#include "simd/cpu_targets.h"

// The kernel's hardware capability bits (arm64's asm/hwcap.h), by number so that the build needs
// no kernel headers of the target's.
namespace {

bool has(unsigned long capabilities, int bit) { return (capabilities >> bit) & 1ul; }

}  // namespace

std::int64_t cpu_simd_targets() {
  const unsigned long caps = getauxval(AT_HWCAP);
  const unsigned long caps2 = getauxval(AT_HWCAP2);
  // Highway's NEON target on 64-bit Arm also uses the AES instructions.
  const bool neon = has(caps, 1) && has(caps, 3);           // ASIMD, AES
  const bool sve = neon && has(caps, 22);                   // SVE
  const bool sve2 = sve && has(caps2, 1) && has(caps2, 2);  // SVE2, SVE-AES
  return (neon ? HWY_NEON : 0) | (sve ? HWY_SVE : 0) | (sve2 ? HWY_SVE2 : 0);
}
