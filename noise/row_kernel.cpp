// fill_row: compiled once per SIMD target and chosen at run time when Highway is available,
// plain C++ otherwise. Both give the same bits as fill_cell.

#include "noise/row_kernel.h"

#ifndef WORLDGEN_WITH_HIGHWAY

namespace noise_detail {

// Octave by octave over the row, accumulating in `out` (each cell still sums its octaves from
// the first up), and within an octave run by run of columns that share a lattice cell, whose
// corner values are then constants: a counted loop over plain arrays, which compilers vectorise.
void fill_row(double* __restrict out, std::size_t columns, const octave_row* octaves, int count,
              double weight) {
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

#else

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "noise/row_kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace noise_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Columns go across the vector lanes. A block of adjacent columns touches only a few adjacent
// lattice columns (at most 4 for 8 columns at the finest octave), so each corner value is a
// lane permute of one contiguous load from its table, not a gather. A block whose lattice
// columns do not fit in one vector falls back to fill_cell.
void FillRow(double* HWY_RESTRICT out, std::size_t columns, const octave_row* octaves, int count,
             double weight) {
  const hn::ScalableTag<double> d;
  const hn::RebindToSigned<decltype(d)> di;
  const std::size_t lanes = hn::Lanes(d);
  const auto one = hn::Set(d, 1.0);
  const auto divisor = hn::Set(d, weight);

  std::size_t j = 0;
  for (; j + lanes <= columns; j += lanes) {
    bool fits = true;
    for (int k = 0; k < count; ++k) {
      const std::int64_t* cell = octaves[k].cell + j;
      fits = fits && cell[lanes - 1] - cell[0] < static_cast<std::int64_t>(lanes);
    }
    if (!fits) {
      for (std::size_t c = j; c < j + lanes; ++c) out[c] = fill_cell(c, octaves, count, weight);
      continue;
    }
    auto total = hn::Zero(d);
    for (int k = 0; k < count; ++k) {
      const octave_row& o = octaves[k];
      const std::int64_t first = o.cell[j];
      const double* t = o.tables + first;
      const std::size_t s = o.stride;
      // Coarse octaves: most blocks lie inside one lattice cell, and a broadcast is cheaper
      // than a permute.
      const bool one_cell = o.cell[j + lanes - 1] == first;
      const auto index =
          hn::IndicesFromVec(d, hn::Sub(hn::LoadU(di, o.cell + j), hn::Set(di, first)));
      const auto corner = [&](int table) {
        return one_cell ? hn::Set(d, t[table * s])
                        : hn::TableLookupLanes(hn::LoadU(d, t + table * s), index);
      };
      const auto xf = hn::Set(d, o.xf), xf1 = hn::Set(d, o.xf1), u = hn::Set(d, o.u);
      const auto yf = hn::LoadU(d, o.yf + j);
      const auto yf1 = hn::Sub(yf, one);
      const auto g00 = hn::Add(hn::Mul(corner(cx00), xf), hn::Mul(corner(cy00), yf));
      const auto g10 = hn::Add(hn::Mul(corner(cx10), xf1), hn::Mul(corner(cy10), yf));
      const auto g01 = hn::Add(hn::Mul(corner(cx01), xf), hn::Mul(corner(cy01), yf1));
      const auto g11 = hn::Add(hn::Mul(corner(cx11), xf1), hn::Mul(corner(cy11), yf1));
      const auto a = hn::Add(g00, hn::Mul(u, hn::Sub(g10, g00)));
      const auto b = hn::Add(g01, hn::Mul(u, hn::Sub(g11, g01)));
      const auto n = hn::Add(a, hn::Mul(hn::LoadU(d, o.v + j), hn::Sub(b, a)));
      total = hn::Add(total, hn::Mul(n, hn::Set(d, o.amplitude)));
    }
    hn::StoreU(hn::Div(total, divisor), d, out + j);
  }
  for (; j < columns; ++j) out[j] = fill_cell(j, octaves, count, weight);
}

}  // namespace HWY_NAMESPACE
}  // namespace noise_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace noise_detail {
HWY_EXPORT(FillRow);

void fill_row(double* out, std::size_t columns, const octave_row* octaves, int count,
              double weight) {
  HWY_DYNAMIC_DISPATCH(FillRow)(out, columns, octaves, count, weight);
}
}  // namespace noise_detail
#endif

#endif
