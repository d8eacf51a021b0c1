// The program's own look at the CPU against Highway's, built with Highway's shared library
// (the program does without it), so that each is the other's independent check. CI also runs
// it under an emulator on older CPU models, where fewer targets are found.

#include "simd/cpu_targets.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdio>
#include <string>

namespace {

// The targets the program may report, on any architecture.
constexpr std::int64_t reportable =
    HWY_SSSE3 | HWY_SSE4 | HWY_AVX2 | HWY_AVX3 | HWY_NEON | HWY_SVE | HWY_SVE2;

std::string names(std::int64_t targets) {
  std::string all;
  for (std::int64_t bit = 1; bit != 0 && bit <= targets; bit <<= 1)
    if (targets & bit) all += std::string(all.empty() ? "" : " ") + hwy::TargetName(bit);
  return all.empty() ? "none" : all;
}

TEST(CpuTargets, AreWhatHighwaysOwnLookFinds) {
  const std::int64_t ours = cpu_simd_targets();
  std::printf("targets found: %s\n", names(ours).c_str());
  EXPECT_EQ(ours & ~reportable, 0) << names(ours);
  EXPECT_EQ(names(ours), names(hwy::SupportedTargets() & reportable));
}

}  // namespace
