#include <immintrin.h>

#include "png/vector_state.h"

namespace {

// vzeroupper is an AVX instruction, illegal without it: only this function is built for AVX.
__attribute__((target("avx"))) void zero_upper_halves() { _mm256_zeroupper(); }

}  // namespace

void clear_upper_vector_state() {
  // Asked once; "avx" also needs the system to keep the AVX state (XGETBV), as vzeroupper does.
  static const bool has_avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx") != 0);
  if (has_avx) zero_upper_halves();
}
