#pragma once

// The whole-field evaluation, explained once (every other mention points here). Internal to
// noise/.
//
// Cell (i, j) of one octave samples the 2-D noise at (x, y) = (i, j) * frequency / scale. Its
// lattice row is L = floor(x) with the row's place xf = x - L inside it, its lattice column
// C = floor(y) with the column's place yf. The noise blends the gradients of the four corners
// around it, and at z = 0 each gradient is cx*x' + cy*y' with cx, cy in {-1, 0, +1} and (x', y')
// the cell's offset from that corner.
//
// The field is filled one block of `block_columns` adjacent columns at a time, each block from
// the top row down:
//
//                 columns of one block: j0 ... j0 + 63, each at (C, yf)
//                 near corner (C) of a column  x     o  far corner (C + 1)
//   lattice row L       x-----o x-----o x-----o ...  the low layer of rows in L
//     row i             . . . . . . . . . . . . . .  \  rows of lattice row L in every octave:
//     row i + 1         . . . . . . . . . . . . . .   > up to max_rows of them in one pass,
//     row i + 2         . . . . . . . . . . . . . .  /  loading the two layers once
//   lattice row L + 1   x-----o x-----o x-----o ...  the high layer of rows in L, the low of L + 1
//
// Down a block, a column's yf and C do not change, so neither does cy*y' at a corner. A layer
// holds, per column of the block, for its near and its far corner in one lattice row: cx, and
// the exact product cy*yf (cy*(yf - 1) for the far corner). A row then needs only its xf: per
// corner one multiply-add cx*xf + (cy*y') against the low layer and cx*(xf - 1) + (cy*y') against
// the high one (fused, and still exact as the definition rounds: cx*xf is exact), three lerps and
// the weighted sum of octaves, on contiguous arrays in the first-level cache. Going down, the
// high layer of lattice row L becomes the low layer of L + 1: one new layer per lattice row, not
// per row. A layer is expanded from its lattice row's corners (cx and cy per lattice column) by
// lane permutes, not gathers. Those need no building per row either: a corner's gradient depends
// only on where its hash chain enters the permutation, perm[row index] + column index, so one
// table of gradients by that entry serves every lattice row, and where a block's column indices
// count up by one (always, when the lattice wraps at a multiple of 256 columns) a lattice row's
// corners are a run of consecutive entries of it, read in place. Every value is still rounded as
// the per-cell definition rounds it, in the same order, so the field is that definition bit for
// bit.

#include <cstddef>
#include <cstdint>

#include "noise/internal.h"

namespace noise_detail {

// Columns per block: each octave's two layers stay in the first-level cache.
inline constexpr std::size_t block_columns = 64;

// A layer, array after array, block_columns each: per column, cx of its near corner, cy times
// its yf, cx of its far corner, cy times yf - 1.
enum layer_array { cx_near, cy_times_y_near, cx_far, cy_times_y_far, layer_arrays };

// Fills a layer (layer_arrays x block_columns) from its lattice row's corners: column j lies in
// lattice column lattice_column[j] at y_place[j] inside it, and lattice column c has gradient
// cx[c - first_column], cy[c - first_column]. The vector code reads whole aligned vectors (of at
// most 8 lanes) around the entries it needs, as a load that straddles two cache lines costs
// several: lattice_column and y_place are aligned to a cache line, the two tables alike start
// in allocations aligned to one, equally far after a multiple of 8 entries, and have room after
// the block's last lattice column for two more vectors. The products cy*y' come out times
// `scale`, a power of two or 1 (see octave_rows). With `single_steps` each column lies at most
// one lattice column on from the one before (so a vector's lattice columns fit in it).
// In SIMD (block_kernel_highway.cpp) or in plain C++ (block_kernel_portable.cpp), as the build
// chose, as is sum_octaves.
void expand_layer(double* layer, const double* cx, const double* cy, std::int64_t first_column,
                  const std::int64_t* lattice_column, const double* y_place, double scale,
                  bool single_steps);

// What one octave contributes to the rows of one pass of a block: up to max_rows rows, all in
// the same lattice row of every octave.
inline constexpr int max_rows = 4;
//
// Where every octave's amplitude is a power of two (the program's are 2^-k), it is folded into
// the layers and the rows' x offsets instead of multiplied in per cell: every value of the
// octave's noise then comes out times the amplitude, and scaling by a power of two commutes
// with rounding (far from the subnormal range, which the field's start checks), so the sum is
// the same bits for one multiply fewer per cell and octave.
struct octave_rows {
  const double* low_layer;
  const double* high_layer;
  const double* fade_y;  // per column of the field: fade(yf)
  double amplitude;      // 1 where folded into the layers
  // Per row of the pass: xf, its offset from its lattice row; xf - 1, from the next (both times
  // the amplitude where folded); fade(xf).
  double x_from_low[max_rows], x_from_high[max_rows], fade_x[max_rows];
};

// out[r][j] = (sum over octaves, in order, of noise * amplitude) / weight, for j < block_columns
// and r < rows, the block's first column being column `first_column` of the field. With
// `amplitudes_folded` every octave's amplitude is 1 and the kernel may leave out its multiply.
void sum_octaves(double* const* out, const octave_rows* octaves, int rows, int count, double weight,
                 std::size_t first_column, bool amplitudes_folded);

// One column of expand_layer: the reference for the vector code's odd columns.
inline void expand_column(double* layer, std::size_t j, const double* cx, const double* cy,
                          std::int64_t first_column, const std::int64_t* lattice_column,
                          const double* y_place, double scale) {
  const auto e = static_cast<std::size_t>(lattice_column[j] - first_column);
  layer[cx_near * block_columns + j] = cx[e];
  layer[cy_times_y_near * block_columns + j] = cy[e] * (y_place[j] * scale);
  layer[cx_far * block_columns + j] = cx[e + 1];
  layer[cy_times_y_far * block_columns + j] = cy[e + 1] * ((y_place[j] - 1.0) * scale);
}

// The two in plain C++: the portable build's loops, and the SIMD targets' without double lanes
// (32-bit Arm's NEON). The sum is counted loops over plain arrays, which compilers vectorise;
// each cell still sums its octaves from the first up.
inline void expand_layer_portable(double* layer, const double* cx, const double* cy,
                                  std::int64_t first_column, const std::int64_t* lattice_column,
                                  const double* y_place, double scale) {
  for (std::size_t j = 0; j < block_columns; ++j)
    expand_column(layer, j, cx, cy, first_column, lattice_column, y_place, scale);
}

inline void sum_octaves_portable(double* const* out, const octave_rows* octaves, int rows,
                                 int count, double weight, std::size_t first_column) {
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
      const double* __restrict fade_y = o.fade_y + first_column;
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
