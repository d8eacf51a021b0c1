// expand_layer and sum_octaves: compiled once per SIMD target and chosen at run time when
// Highway is available, the portable loops otherwise. Both give the same bits.

#include "noise/block_kernel.h"

#ifndef WORLDGEN_WITH_HIGHWAY

namespace noise_detail {

void expand_layer(double* layer, const double* corners, std::size_t stride, std::int64_t first,
                  const std::int64_t* cell, const double* yf) {
  expand_layer_portable(layer, corners, stride, first, cell, yf);
}

void sum_octaves(double* const* out, const octave_block* octaves, int rows, int count,
                 double weight) {
  sum_octaves_portable(out, octaves, rows, count, weight);
}

}  // namespace noise_detail

#else

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "noise/block_kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace noise_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_HAVE_FLOAT64
// A vector of adjacent columns touches only a few adjacent lattice columns (at most 4 for 8
// columns at the finest octave), so each column's corner value is a lane permute of one
// contiguous load from its table, not a gather. This runs once per lattice row and block, not
// per row. A vector whose lattice columns do not fit in it (very fine octaves) goes column by
// column.
void ExpandLayer(double* HWY_RESTRICT layer, const double* HWY_RESTRICT corners, std::size_t stride,
                 std::int64_t first, const std::int64_t* cell, const double* yf) {
  const hn::CappedTag<double, block_columns> d;  // lanes are a power of two: they divide a block
  const hn::RebindToSigned<decltype(d)> di;
  const std::size_t lanes = hn::Lanes(d);
  const auto one = hn::Set(d, 1.0);
  for (std::size_t j = 0; j < block_columns; j += lanes) {
    const std::int64_t low = cell[j];
    if (cell[j + lanes - 1] - low >= static_cast<std::int64_t>(lanes)) {
      for (std::size_t c = j; c < j + lanes; ++c)
        expand_column(layer, c, corners, stride, first, cell, yf);
      continue;
    }
    const double* cx = corners + cx_of * stride + (low - first);
    const double* cy = corners + cy_of * stride + (low - first);
    const auto index = hn::IndicesFromVec(d, hn::Sub(hn::LoadU(di, cell + j), hn::Set(di, low)));
    const auto pick = [&](const double* table) {
      return hn::TableLookupLanes(hn::LoadU(d, table), index);
    };
    const auto y = hn::LoadU(d, yf + j);
    hn::StoreU(pick(cx), d, layer + cx_near * block_columns + j);
    hn::StoreU(hn::Mul(pick(cy), y), d, layer + y_near * block_columns + j);
    hn::StoreU(pick(cx + 1), d, layer + cx_far * block_columns + j);
    hn::StoreU(hn::Mul(pick(cy + 1), hn::Sub(y, one)), d, layer + y_far * block_columns + j);
  }
}

// Octave by octave over the block, accumulating in local buffers (first-level cache), so that
// each octave's row constants are broadcast once. Rows in the same lattice row of every octave
// share the layers: two such rows load them once. The loads, not the arithmetic, are what
// this loop waits on. The gradient sums are fused multiply-adds: cx * x is exact (cx is -1, 0
// or +1), so rounding once gives the same bits as rounding after the product and after the sum.
// The finished rows go out with streaming stores where aligned: the field is far larger than the
// caches, and is next read only by the colouring pass.
template <int rows>
void SumRows(double* const* out, const octave_block* octaves, int count, double weight) {
  const hn::CappedTag<double, block_columns> d;  // lanes are a power of two: they divide a block
  const std::size_t lanes = hn::Lanes(d);
  constexpr std::size_t n = block_columns;
  HWY_ALIGN double total[rows][n];
  for (int r = 0; r < rows; ++r)
    for (std::size_t j = 0; j < n; j += lanes) hn::Store(hn::Zero(d), d, total[r] + j);
  for (int k = 0; k < count; ++k) {
    const double* HWY_RESTRICT low = octaves[k].low;
    const double* HWY_RESTRICT high = octaves[k].high;
    const double* HWY_RESTRICT v = octaves[k].v;
    const auto amplitude = hn::Set(d, octaves[k].amplitude);
    // Separate variables, not arrays: scalable vectors cannot be array elements.
    const octave_block& first = octaves[k];
    const octave_block& second = octaves[(rows - 1) * count + k];
    const auto xf_a = hn::Set(d, first.xf), xf1_a = hn::Set(d, first.xf1);
    const auto u_a = hn::Set(d, first.u);
    const auto xf_b = hn::Set(d, second.xf), xf1_b = hn::Set(d, second.xf1);
    const auto u_b = hn::Set(d, second.u);
    for (std::size_t j = 0; j < n; j += lanes) {
      const auto load = [&](const double* layer, layer_array array) {
        return hn::LoadU(d, layer + array * n + j);
      };
      const auto c00 = load(low, cx_near), p00 = load(low, y_near);
      const auto c01 = load(low, cx_far), p01 = load(low, y_far);
      const auto c10 = load(high, cx_near), p10 = load(high, y_near);
      const auto c11 = load(high, cx_far), p11 = load(high, y_far);
      const auto fade = hn::LoadU(d, v + j);
      const auto add_row = [&](auto xf, auto xf1, auto u, double* HWY_RESTRICT sum) {
        const auto g00 = hn::MulAdd(c00, xf, p00);
        const auto g10 = hn::MulAdd(c10, xf1, p10);
        const auto g01 = hn::MulAdd(c01, xf, p01);
        const auto g11 = hn::MulAdd(c11, xf1, p11);
        const auto lower = hn::Add(g00, hn::Mul(u, hn::Sub(g10, g00)));
        const auto upper = hn::Add(g01, hn::Mul(u, hn::Sub(g11, g01)));
        const auto noise = hn::Add(lower, hn::Mul(fade, hn::Sub(upper, lower)));
        hn::Store(hn::Add(hn::Load(d, sum), hn::Mul(noise, amplitude)), d, sum);
      };
      add_row(xf_a, xf1_a, u_a, total[0] + j);
      if constexpr (rows == 2) add_row(xf_b, xf1_b, u_b, total[1] + j);
    }
  }
  const auto divisor = hn::Set(d, weight);
  for (int r = 0; r < rows; ++r) {
    double* HWY_RESTRICT row = out[r];
    if (reinterpret_cast<std::uintptr_t>(row) % (lanes * sizeof(double)) == 0) {
      for (std::size_t j = 0; j < n; j += lanes)
        hn::Stream(hn::Div(hn::Load(d, total[r] + j), divisor), d, row + j);
    } else {
      for (std::size_t j = 0; j < n; j += lanes)
        hn::StoreU(hn::Div(hn::Load(d, total[r] + j), divisor), d, row + j);
    }
  }
}

void SumOctaves(double* const* out, const octave_block* octaves, int rows, int count,
                double weight) {
  if (rows == 2)
    SumRows<2>(out, octaves, count, weight);
  else
    SumRows<1>(out, octaves, count, weight);
}
#else
// A target without double lanes (32-bit Arm's NEON) takes the portable loops.
void ExpandLayer(double* HWY_RESTRICT layer, const double* HWY_RESTRICT corners, std::size_t stride,
                 std::int64_t first, const std::int64_t* cell, const double* yf) {
  expand_layer_portable(layer, corners, stride, first, cell, yf);
}
void SumOctaves(double* const* out, const octave_block* octaves, int rows, int count,
                double weight) {
  sum_octaves_portable(out, octaves, rows, count, weight);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace noise_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace noise_detail {
HWY_EXPORT(ExpandLayer);
HWY_EXPORT(SumOctaves);

void expand_layer(double* layer, const double* corners, std::size_t stride, std::int64_t first,
                  const std::int64_t* cell, const double* yf) {
  HWY_DYNAMIC_DISPATCH(ExpandLayer)(layer, corners, stride, first, cell, yf);
}

void sum_octaves(double* const* out, const octave_block* octaves, int rows, int count,
                 double weight) {
  HWY_DYNAMIC_DISPATCH(SumOctaves)(out, octaves, rows, count, weight);
}
}  // namespace noise_detail
#endif

#endif
