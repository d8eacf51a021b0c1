// The block loops (the idea: block_kernel.h) in plain C++, for builds without Highway and for
// SIMD targets without double lanes (32-bit Arm's NEON). The sum is counted loops over plain
// arrays, which compilers vectorise; each cell still sums its octaves from the first up.

#include "noise/block_kernel.h"

namespace noise_detail {

void expand_layer_portable(double* layer, const double* cx, const double* cy,
                           std::int64_t first_column, const std::int64_t* lattice_column,
                           const double* y_place) {
  for (std::size_t j = 0; j < block_columns; ++j)
    expand_column(layer, j, cx, cy, first_column, lattice_column, y_place);
}

void sum_octaves_portable(double* const* out, const octave_rows* octaves, int rows, int count,
                          double weight) {
  constexpr std::size_t n = block_columns;
  for (int r = 0; r < rows; ++r) {
    double* __restrict total = out[r];
    for (std::size_t j = 0; j < n; ++j) total[j] = 0.0;
    for (int k = 0; k < count; ++k) {
      const octave_rows& o = octaves[k];
      const double x_low = o.x_from_low[r], x_high = o.x_from_high[r], fade_x = o.fade_x[r];
      const double amplitude = o.amplitude;
      const double* __restrict low = o.low_layer;
      const double* __restrict high = o.high_layer;
      const double* __restrict fade_y = o.fade_y;
      for (std::size_t j = 0; j < n; ++j) {
        const double low_near = low[cx_near * n + j] * x_low + low[cy_times_y_near * n + j];
        const double high_near = high[cx_near * n + j] * x_high + high[cy_times_y_near * n + j];
        const double low_far = low[cx_far * n + j] * x_low + low[cy_times_y_far * n + j];
        const double high_far = high[cx_far * n + j] * x_high + high[cy_times_y_far * n + j];
        const double near_blend = low_near + fade_x * (high_near - low_near);
        const double far_blend = low_far + fade_x * (high_far - low_far);
        total[j] += (near_blend + fade_y[j] * (far_blend - near_blend)) * amplitude;
      }
    }
    for (std::size_t j = 0; j < n; ++j) total[j] /= weight;
  }
}

}  // namespace noise_detail
