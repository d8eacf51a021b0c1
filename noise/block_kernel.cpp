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

// Column vector by column vector across the block, each summing its octaves in registers.
// Rows in the same lattice row of every octave share the layers: up to four such rows load them
// once (loads, more than arithmetic, are what this loop waits on). The gradient sums are fused
// multiply-adds: cx * x is exact (cx is -1, 0 or +1), so rounding once gives the same bits as
// rounding after the product and again after the sum. The finished rows go out with streaming
// stores where aligned: the field is far larger than the caches, and is next read only by the
// colouring pass.
template <int rows>
void SumRows(double* const* out, const octave_block* octaves, int count, double weight) {
  const hn::CappedTag<double, block_columns> d;  // lanes are a power of two: they divide a block
  const std::size_t lanes = hn::Lanes(d);
  constexpr std::size_t n = block_columns;
  const auto divisor = hn::Set(d, weight);
  bool aligned = true;
  for (int r = 0; r < rows; ++r)
    aligned = aligned && reinterpret_cast<std::uintptr_t>(out[r]) % (lanes * sizeof(double)) == 0;
  for (std::size_t j = 0; j < n; j += lanes) {
    // Separate variables, not arrays: scalable vectors cannot be array elements.
    auto total_a = hn::Zero(d), total_b = total_a, total_c = total_a, total_d = total_a;
    for (int k = 0; k < count; ++k) {
      const octave_block& first = octaves[k];
      const double* HWY_RESTRICT low = first.low;
      const double* HWY_RESTRICT high = first.high;
      const auto load = [&](const double* layer, layer_array array) {
        return hn::LoadU(d, layer + array * n + j);
      };
      const auto c00 = load(low, cx_near), p00 = load(low, y_near);
      const auto c01 = load(low, cx_far), p01 = load(low, y_far);
      const auto c10 = load(high, cx_near), p10 = load(high, y_near);
      const auto c11 = load(high, cx_far), p11 = load(high, y_far);
      const auto fade = hn::LoadU(d, first.v + j);
      const auto amplitude = hn::Set(d, first.amplitude);
      const auto add_row = [&](int r, auto total) {
        const octave_block& o = octaves[r * count + k];
        const auto xf = hn::Set(d, o.xf), xf1 = hn::Set(d, o.xf1), u = hn::Set(d, o.u);
        const auto g00 = hn::MulAdd(c00, xf, p00);
        const auto g10 = hn::MulAdd(c10, xf1, p10);
        const auto g01 = hn::MulAdd(c01, xf, p01);
        const auto g11 = hn::MulAdd(c11, xf1, p11);
        const auto lower = hn::Add(g00, hn::Mul(u, hn::Sub(g10, g00)));
        const auto upper = hn::Add(g01, hn::Mul(u, hn::Sub(g11, g01)));
        const auto noise = hn::Add(lower, hn::Mul(fade, hn::Sub(upper, lower)));
        return hn::Add(total, hn::Mul(noise, amplitude));
      };
      total_a = add_row(0, total_a);
      if constexpr (rows > 1) total_b = add_row(1, total_b);
      if constexpr (rows > 2) total_c = add_row(2, total_c);
      if constexpr (rows > 3) total_d = add_row(3, total_d);
    }
    const auto put = [&](int r, auto total) {
      if (aligned)
        hn::Stream(hn::Div(total, divisor), d, out[r] + j);
      else
        hn::StoreU(hn::Div(total, divisor), d, out[r] + j);
    };
    put(0, total_a);
    if constexpr (rows > 1) put(1, total_b);
    if constexpr (rows > 2) put(2, total_c);
    if constexpr (rows > 3) put(3, total_d);
  }
}

void SumOctaves(double* const* out, const octave_block* octaves, int rows, int count,
                double weight) {
  switch (rows) {
    case 4:
      return SumRows<4>(out, octaves, count, weight);
    case 3:
      return SumRows<3>(out, octaves, count, weight);
    case 2:
      return SumRows<2>(out, octaves, count, weight);
    default:
      return SumRows<1>(out, octaves, count, weight);
  }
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
