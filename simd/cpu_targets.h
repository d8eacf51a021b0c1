#pragma once

// Which of Highway's SIMD targets this CPU and its operating system can run, found by the
// program itself.
//
// Highway's dispatch asks two functions which target to take: hwy::SupportedTargets() and
// hwy::GetChosenTarget(). Highway's shared library defines them, but loading that library also
// runs its benchmark timer's calibration, about 3 ms of every run (a run at 1024 takes 13). So
// the program defines the two itself (chosen_target.cpp) and takes only Highway's headers: the
// kernels are Highway's, compiled for each target; only the choice among them is made here.
// A target is reported only where the CPU has every instruction set the compiler was allowed
// for it (Highway's target attributes) and the system saves the vector registers it uses; the
// specialised targets (AVX3_DL, SVE_256, SVE2_128) are never reported, so their general
// neighbours run there instead.

#include <cstdint>

// The Highway target bits (HWY_SSSE3, HWY_AVX2, HWY_NEON, ...) this CPU can run, without
// HWY_EMU128 and HWY_SCALAR, which run anywhere.
std::int64_t cpu_simd_targets();
