#pragma once

// The SIMD targets this machine can run, for tests that hold every one of them to the same
// answer: (name, target) pairs, and the call that makes the next dispatched call use one.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#ifdef WORLDGEN_WITH_HIGHWAY
#include <hwy/targets.h>
#endif

// (name, nothing to set) when there is only the portable path.
inline std::vector<std::pair<std::string, std::int64_t>> simd_targets() {
#ifdef WORLDGEN_WITH_HIGHWAY
  std::vector<std::pair<std::string, std::int64_t>> all;
  for (std::int64_t target : hwy::SupportedAndGeneratedTargets())
    all.emplace_back(hwy::TargetName(target), target);
  return all;
#else
  return {{"portable", 0}};
#endif
}

// 0 gives the dispatch back its own choice.
inline void use_simd_target([[maybe_unused]] std::int64_t target) {
#ifdef WORLDGEN_WITH_HIGHWAY
  hwy::SetSupportedTargetsForTest(target);
#endif
}
