// fill_row: compiled once per SIMD target and chosen at run time when Highway is available,
// the portable row otherwise. Both give the same bits as fill_cell.

#include "noise/row_kernel.h"

#ifndef WORLDGEN_WITH_HIGHWAY

namespace noise_detail {

void fill_row(double* out, std::size_t columns, const octave_row* octaves, int count,
              double weight) {
  fill_row_portable(out, columns, octaves, count, weight);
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
#if HWY_HAVE_FLOAT64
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
#else
// A target without double lanes (32-bit Arm's NEON) takes the portable row.
void FillRow(double* HWY_RESTRICT out, std::size_t columns, const octave_row* octaves, int count,
             double weight) {
  fill_row_portable(out, columns, octaves, count, weight);
}
#endif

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
