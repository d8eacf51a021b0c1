/*
 * Offers the portable path alone, so choosing a target changes nothing.
 */
#include "tests/simd_targets.h"

std::vector<std::pair<std::string, std::int64_t>> simd_targets() { return {{"portable", 0}}; }

void use_simd_target(std::int64_t) {}
