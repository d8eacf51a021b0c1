// The block loops in plain C++, for builds without Highway and for SIMD targets without double
// lanes (32-bit Arm's NEON). The sum is counted loops over plain arrays, which compilers
// vectorise; each cell still sums its octaves from the first up.

#include "noise/block_kernel.h"

namespace noise_detail {

void expand_layer_portable(double* layer, const double* corners, std::size_t stride,
                           std::int64_t first, const std::int64_t* cell, const double* yf) {
  for (std::size_t j = 0; j < block_columns; ++j)
    expand_column(layer, j, corners, stride, first, cell, yf);
}

void sum_octaves_portable(double* const* out, const octave_block* octaves, int rows, int count,
                          double weight) {
  constexpr std::size_t n = block_columns;
  for (int r = 0; r < rows; ++r) {
    double* __restrict total = out[r];
    for (std::size_t j = 0; j < n; ++j) total[j] = 0.0;
    for (int k = 0; k < count; ++k) {
      const octave_block& o = octaves[r * count + k];
      const double xf = o.xf, xf1 = o.xf1, u = o.u, amplitude = o.amplitude;
      const double* __restrict low = o.low;
      const double* __restrict high = o.high;
      const double* __restrict v = o.v;
      for (std::size_t j = 0; j < n; ++j) {
        const double g00 = low[cx_near * n + j] * xf + low[y_near * n + j];
        const double g10 = high[cx_near * n + j] * xf1 + high[y_near * n + j];
        const double g01 = low[cx_far * n + j] * xf + low[y_far * n + j];
        const double g11 = high[cx_far * n + j] * xf1 + high[y_far * n + j];
        const double lower = g00 + u * (g10 - g00);
        const double upper = g01 + u * (g11 - g01);
        total[j] += (lower + v[j] * (upper - lower)) * amplitude;
      }
    }
    for (std::size_t j = 0; j < n; ++j) total[j] /= weight;
  }
}

}  // namespace noise_detail
