// expand_layer and sum_octaves (the idea: block_kernel.h) compiled once per SIMD target, chosen
// at run time for the CPU at hand.

#include "noise/block_kernel.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "noise/block_kernel_highway.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace noise_detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_HAVE_FLOAT64
// Lanes index[i] of the 2 * lanes values of lo then hi.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
template <class D>
hn::Vec<D> TwoTableLookup(D, hn::Vec<D> lo, hn::Vec<D> hi, hn::Vec<hn::RebindToSigned<D>> index) {
  return hn::Vec<D>{_mm512_permutex2var_pd(lo.raw, index.raw, hi.raw)};
}
#else
template <class D>
hn::Vec<D> TwoTableLookup(D d, hn::Vec<D> lo, hn::Vec<D> hi, hn::Vec<hn::RebindToSigned<D>> index) {
  const hn::RebindToSigned<D> di;
  const auto last = hn::Set(di, static_cast<std::int64_t>(hn::Lanes(d) - 1));
  const auto within = hn::IndicesFromVec(d, hn::And(index, last));
  return hn::IfThenElse(hn::RebindMask(d, hn::Gt(index, last)), hn::TableLookupLanes(hi, within),
                        hn::TableLookupLanes(lo, within));
}
#endif

// A vector of adjacent columns touches only a few adjacent lattice columns (at most 4 for 8
// columns at the finest octave): a lane permute of the two aligned vectors of the table around
// them (a load from where they start would mostly straddle two cache lines, which costs more
// than the permute). Octaves so fine that a vector's lattice columns do not fit in it go column
// by column.
void ExpandLayer(double* HWY_RESTRICT layer, const double* HWY_RESTRICT cx_table,
                 const double* HWY_RESTRICT cy_table, std::int64_t first_column,
                 const std::int64_t* lattice_column, const double* y_place, double scale,
                 bool single_steps) {
  if (!single_steps)
    return expand_layer_portable(layer, cx_table, cy_table, first_column, lattice_column, y_place,
                                 scale);
  // Lanes are a power of two, so they divide a block; at most 8, which the tables' room after
  // the block allows for.
  const hn::CappedTag<double, 8> d;
  const hn::RebindToSigned<decltype(d)> di;
  const std::size_t lanes = hn::Lanes(d);
  const auto one = hn::Set(d, 1.0), factor = hn::Set(d, scale);
  const auto next = hn::Set(di, 1);
  // How far the tables (alike) start after an aligned vector.
  const auto behind = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(cx_table) /
                                                sizeof(double) % lanes);
  const auto within_vector = static_cast<std::int64_t>(lanes - 1);
  for (std::size_t j = 0; j < block_columns; j += lanes) {
    // The vector's first lattice column is entry `shift` of the aligned vector at `at`.
    const std::int64_t leftmost = lattice_column[j];
    const std::int64_t entry = leftmost - first_column + behind;
    const std::int64_t shift = entry & within_vector;
    const std::int64_t at = entry - shift - behind;
    const auto index = hn::Add(hn::Load(di, lattice_column + j), hn::Set(di, shift - leftmost));
    const auto index_far = hn::Add(index, next);
    const auto cx_lo = hn::Load(d, cx_table + at), cx_hi = hn::Load(d, cx_table + at + lanes);
    const auto cy_lo = hn::Load(d, cy_table + at), cy_hi = hn::Load(d, cy_table + at + lanes);
    const auto y = hn::Load(d, y_place + j);
    hn::Store(TwoTableLookup(d, cx_lo, cx_hi, index), d, layer + cx_near * block_columns + j);
    hn::Store(hn::Mul(TwoTableLookup(d, cy_lo, cy_hi, index), hn::Mul(y, factor)), d,
              layer + cy_times_y_near * block_columns + j);
    hn::Store(TwoTableLookup(d, cx_lo, cx_hi, index_far), d, layer + cx_far * block_columns + j);
    hn::Store(hn::Mul(TwoTableLookup(d, cy_lo, cy_hi, index_far), hn::Mul(hn::Sub(y, one), factor)),
              d, layer + cy_times_y_far * block_columns + j);
  }
}

// Column vector by column vector across the block, each summing its octaves in registers, the
// rows of one pass loading each layer once (loads, more than arithmetic, are what this loop
// waits on). The finished rows go out with streaming stores where aligned: the field is far
// larger than the caches, and is next read only by the colouring pass.
template <int rows, bool amplitudes_folded>
void SumRows(double* const* out, const octave_rows* octaves, int count, double weight,
             std::size_t first_column) {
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
      const octave_rows& o = octaves[k];
      const double* HWY_RESTRICT low = o.low_layer;
      const double* HWY_RESTRICT high = o.high_layer;
      const auto load = [&](const double* layer, layer_array array) {
        return hn::LoadU(d, layer + array * n + j);
      };
      // Per corner (low or high lattice row, near or far lattice column): cx, and cy times y'.
      const auto cx_low_near = load(low, cx_near), cy_y_low_near = load(low, cy_times_y_near);
      const auto cx_low_far = load(low, cx_far), cy_y_low_far = load(low, cy_times_y_far);
      const auto cx_high_near = load(high, cx_near), cy_y_high_near = load(high, cy_times_y_near);
      const auto cx_high_far = load(high, cx_far), cy_y_high_far = load(high, cy_times_y_far);
      const auto fade_y = hn::LoadU(d, o.fade_y + first_column + j);
      const auto amplitude = hn::Set(d, o.amplitude);
      const auto add_row = [&](int r, auto total) {
        const auto x_low = hn::Set(d, o.x_from_low[r]), x_high = hn::Set(d, o.x_from_high[r]);
        const auto fade_x = hn::Set(d, o.fade_x[r]);
        const auto low_near = hn::MulAdd(cx_low_near, x_low, cy_y_low_near);
        const auto high_near = hn::MulAdd(cx_high_near, x_high, cy_y_high_near);
        const auto low_far = hn::MulAdd(cx_low_far, x_low, cy_y_low_far);
        const auto high_far = hn::MulAdd(cx_high_far, x_high, cy_y_high_far);
        const auto near_blend = hn::Add(low_near, hn::Mul(fade_x, hn::Sub(high_near, low_near)));
        const auto far_blend = hn::Add(low_far, hn::Mul(fade_x, hn::Sub(high_far, low_far)));
        const auto noise = hn::Add(near_blend, hn::Mul(fade_y, hn::Sub(far_blend, near_blend)));
        if constexpr (amplitudes_folded) return hn::Add(total, noise);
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

template <bool amplitudes_folded>
void SumRowsOf(double* const* out, const octave_rows* octaves, int rows, int count, double weight,
               std::size_t first_column) {
  switch (rows) {
    case 4:
      return SumRows<4, amplitudes_folded>(out, octaves, count, weight, first_column);
    case 3:
      return SumRows<3, amplitudes_folded>(out, octaves, count, weight, first_column);
    case 2:
      return SumRows<2, amplitudes_folded>(out, octaves, count, weight, first_column);
    default:
      return SumRows<1, amplitudes_folded>(out, octaves, count, weight, first_column);
  }
}

void SumOctaves(double* const* out, const octave_rows* octaves, int rows, int count, double weight,
                std::size_t first_column, bool amplitudes_folded) {
  if (amplitudes_folded) return SumRowsOf<true>(out, octaves, rows, count, weight, first_column);
  SumRowsOf<false>(out, octaves, rows, count, weight, first_column);
}
#else
// A target without double lanes (32-bit Arm's NEON) takes the portable loops.
void ExpandLayer(double* HWY_RESTRICT layer, const double* HWY_RESTRICT cx_table,
                 const double* HWY_RESTRICT cy_table, std::int64_t first_column,
                 const std::int64_t* lattice_column, const double* y_place, double scale, bool) {
  expand_layer_portable(layer, cx_table, cy_table, first_column, lattice_column, y_place, scale);
}
void SumOctaves(double* const* out, const octave_rows* octaves, int rows, int count, double weight,
                std::size_t first_column, bool) {
  sum_octaves_portable(out, octaves, rows, count, weight, first_column);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace noise_detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace noise_detail {
HWY_EXPORT(ExpandLayer);
HWY_EXPORT(SumOctaves);

void expand_layer(double* layer, const double* cx, const double* cy, std::int64_t first_column,
                  const std::int64_t* lattice_column, const double* y_place, double scale,
                  bool single_steps) {
  HWY_DYNAMIC_DISPATCH(ExpandLayer)
  (layer, cx, cy, first_column, lattice_column, y_place, scale, single_steps);
}

void sum_octaves(double* const* out, const octave_rows* octaves, int rows, int count, double weight,
                 std::size_t first_column, bool amplitudes_folded) {
  HWY_DYNAMIC_DISPATCH(SumOctaves)
  (out, octaves, rows, count, weight, first_column, amplitudes_folded);
}
}  // namespace noise_detail
#endif
