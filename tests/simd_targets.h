#pragma once

// The SIMD targets this machine can run, for tests that hold every one of them to the same
// answer. Chosen by the build with the kernels: simd_targets_highway.cpp or
// simd_targets_portable.cpp.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// (name, target) pairs; ("portable", 0) alone where there is only the portable path.
std::vector<std::pair<std::string, std::int64_t>> simd_targets();

// Makes the next dispatched calls use `target`; 0 gives the dispatch back its own choice.
void use_simd_target(std::int64_t target);
