// fill_row_portable: the row in plain C++, for builds without Highway and for SIMD targets
// without double lanes (32-bit Arm's NEON).

#include "noise/row_kernel.h"

namespace noise_detail {

// Octave by octave over the row, accumulating in `out` (each cell still sums its octaves from
// the first up), and within an octave run by run of columns that share a lattice cell, whose
// corner values are then constants: a counted loop over plain arrays, which compilers vectorise.
void fill_row_portable(double* __restrict out, std::size_t columns, const octave_row* octaves,
                       int count, double weight) {
  for (std::size_t j = 0; j < columns; ++j) out[j] = 0.0;
  for (int k = 0; k < count; ++k) {
    const octave_row& o = octaves[k];
    const std::size_t s = o.stride;
    const double *t00x = o.tables + cx00 * s, *t00y = o.tables + cy00 * s;
    const double *t10x = o.tables + cx10 * s, *t10y = o.tables + cy10 * s;
    const double *t01x = o.tables + cx01 * s, *t01y = o.tables + cy01 * s;
    const double *t11x = o.tables + cx11 * s, *t11y = o.tables + cy11 * s;
    const double xf = o.xf, xf1 = o.xf1, u = o.u, amplitude = o.amplitude;
    const double* __restrict yfs = o.yf;
    const double* __restrict vs = o.v;
    for (std::size_t j = 0; j < columns;) {
      const std::int64_t c = o.cell[j];
      std::size_t end = j + 1;
      while (end < columns && o.cell[end] == c) ++end;
      const double x00 = t00x[c] * xf, y00 = t00y[c], x10 = t10x[c] * xf1, y10 = t10y[c];
      const double x01 = t01x[c] * xf, y01 = t01y[c], x11 = t11x[c] * xf1, y11 = t11y[c];
      for (; j < end; ++j) {
        const double yf = yfs[j], yf1 = yf - 1.0;
        const double g00 = x00 + y00 * yf;
        const double g10 = x10 + y10 * yf;
        const double g01 = x01 + y01 * yf1;
        const double g11 = x11 + y11 * yf1;
        const double a = g00 + u * (g10 - g00);
        const double b = g01 + u * (g11 - g01);
        out[j] += (a + vs[j] * (b - a)) * amplitude;
      }
    }
  }
  for (std::size_t j = 0; j < columns; ++j) out[j] /= weight;
}

}  // namespace noise_detail
