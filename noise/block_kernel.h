#pragma once

// The inner loops of the whole-field evaluation, over one block of adjacent columns. Internal
// to noise/.
//
// The field is filled block by block of columns, each block top to bottom. The gradient at a
// lattice corner is cx*x + cy*y with cx, cy in {-1, 0, +1}, where y (the column's place in its
// lattice cell) does not change down the block. So for each octave and lattice row the block
// keeps, per column, cx and the exact product cy*y of the row's two corners (a layer); a cell
// then needs the layers of its lattice row and the next, and costs per octave four products
// with the row's x, four gradient sums and the three lerps, on contiguous arrays in the
// first-level cache. Going down a lattice row, the next row's layer becomes this row's: one new
// layer per lattice row.

#include <cstddef>
#include <cstdint>

#include "noise/internal.h"

namespace noise_detail {

// Columns per block: each octave's two layers stay in the first-level cache.
inline constexpr std::size_t block_columns = 64;

// A layer, array after array, block_columns each: for the corner in the column's lattice column
// c (near) and in c + 1 (far), cx and cy times the column's y (y - 1 for the far corner).
enum layer_array { cx_near, y_near, cx_far, y_far, layer_arrays };

// The corner gradients of one lattice row: cx for lattice columns first, first + 1, ... then,
// `stride` entries on, cy for the same lattice columns.
enum corner_table { cx_of, cy_of, corner_tables };

// Fills a layer (layer_arrays x block_columns) from its lattice row's corner gradients: column j
// lies in lattice column cell[j] at yf[j] inside it.
void expand_layer(double* layer, const double* corners, std::size_t stride, std::int64_t first,
                  const std::int64_t* cell, const double* yf);

// What one octave contributes to one row of a block.
struct octave_block {
  double xf, xf1, u;  // the row's place inside its lattice cell: xf, xf - 1, fade(xf)
  double amplitude;
  const double* low;   // the layer of the row's lattice row
  const double* high;  // the layer of the next lattice row
  const double* v;     // per column of the block: fade(yf)
};

// out[r][j] = (sum over octaves, in order, of noise * amplitude) / weight, for j < block_columns
// and up to max_rows rows in the same lattice row of every octave: row r's octave k is
// octaves[r * count + k] (all rows share its layers and v).
inline constexpr int max_rows = 4;
void sum_octaves(double* const* out, const octave_block* octaves, int rows, int count,
                 double weight);

// The same two in plain C++: without Highway, and on SIMD targets without double lanes.
void expand_layer_portable(double* layer, const double* corners, std::size_t stride,
                           std::int64_t first, const std::int64_t* cell, const double* yf);
void sum_octaves_portable(double* const* out, const octave_block* octaves, int rows, int count,
                          double weight);

// One column of expand_layer: the reference for the vector code's odd columns.
inline void expand_column(double* layer, std::size_t j, const double* corners, std::size_t stride,
                          std::int64_t first, const std::int64_t* cell, const double* yf) {
  const double* t = corners + (cell[j] - first);
  layer[cx_near * block_columns + j] = t[cx_of * stride];
  layer[y_near * block_columns + j] = t[cy_of * stride] * yf[j];
  layer[cx_far * block_columns + j] = t[cx_of * stride + 1];
  layer[y_far * block_columns + j] = t[cy_of * stride + 1] * (yf[j] - 1.0);
}

}  // namespace noise_detail
