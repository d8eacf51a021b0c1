/*
 * Lists the targets that Highway both compiled and finds supported here, and narrows its dispatch
 * to a chosen one.
 */
#include <hwy/targets.h>

#include "tests/simd_targets.h"

std::vector<std::pair<std::string, std::int64_t>> simd_targets() {
  std::vector<std::pair<std::string, std::int64_t>> all;
  for (std::int64_t target : hwy::SupportedAndGeneratedTargets())
    all.emplace_back(hwy::TargetName(target), target);
  return all;
}

void use_simd_target(std::int64_t target) { hwy::SetSupportedTargetsForTest(target); }
