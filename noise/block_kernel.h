#pragma once

// The inner loops of the whole-field evaluation, over one block of adjacent columns. Internal
// to noise/.
//
// The field is filled block by block of columns, each block top to bottom. For one octave and
// one lattice row, the corner gradients of each column are fixed: the gradient at corner
// (X, Y) is cx*x + cy*y with cx, cy in {-1, 0, +1}, and y (the column's place in its lattice
// cell) does not change down the block, so the block keeps cx and the exact product cy*y per
// column. Each row then costs, per cell and octave, four products with the row's x, four
// gradient sums and the three lerps, all on contiguous arrays that stay in the first-level
// cache.

#include <cstddef>
#include <cstdint>

#include "noise/internal.h"

namespace noise_detail {

// Columns per block: 8 arrays of this many doubles per octave stay in the first-level cache.
inline constexpr std::size_t block_columns = 64;

// One octave's per-column coefficients in a block, array after array, block_columns each.
enum block_array { cx00, cx10, cx01, cx11, y00, y10, y01, y11, block_arrays };

// The corner gradients of the lattice columns a block touches, in one lattice row: table after
// table, `stride` entries each, entry c - first for lattice column c. Corner (0, 0) is (the
// lattice row, c), corner (1, 1) is (the next lattice row, c + 1).
enum corner_table {
  cx00_of,
  cy00_of,
  cx10_of,
  cy10_of,
  cx01_of,
  cy01_of,
  cx11_of,
  cy11_of,
  corner_tables
};

// Fills the block's arrays (block_arrays x block_columns) of one octave: column j lies in
// lattice column cell[j] at yf[j] inside it.
void expand_corners(double* block, const double* corners, std::size_t stride, std::int64_t first,
                    const std::int64_t* cell, const double* yf);

// What one octave contributes to one row of a block.
struct octave_block {
  double xf, xf1, u;  // the row's place inside its lattice cell: xf, xf - 1, fade(xf)
  double amplitude;
  const double* arrays;  // the octave's block arrays
  const double* v;       // per column of the block: fade(yf)
};

// out[r][j] = (sum over octaves, in order, of noise * amplitude) / weight, for j < block_columns
// and `rows` (1 or 2) rows in the same lattice row of every octave: row r's octave k is
// octaves[r * count + k] (all rows share its arrays and v).
void sum_octaves(double* const* out, const octave_block* octaves, int rows, int count,
                 double weight);

// The same two in plain C++: without Highway, and on SIMD targets without double lanes.
void expand_corners_portable(double* block, const double* corners, std::size_t stride,
                             std::int64_t first, const std::int64_t* cell, const double* yf);
void sum_octaves_portable(double* const* out, const octave_block* octaves, int rows, int count,
                          double weight);

// One column of expand_corners: the reference for the vector code's odd blocks.
inline void expand_column(double* block, std::size_t j, const double* corners, std::size_t stride,
                          std::int64_t first, const std::int64_t* cell, const double* yf) {
  const double* t = corners + (cell[j] - first);
  const double y = yf[j], y1 = y - 1.0;
  block[cx00 * block_columns + j] = t[cx00_of * stride];
  block[cx10 * block_columns + j] = t[cx10_of * stride];
  block[cx01 * block_columns + j] = t[cx01_of * stride];
  block[cx11 * block_columns + j] = t[cx11_of * stride];
  block[y00 * block_columns + j] = t[cy00_of * stride] * y;
  block[y10 * block_columns + j] = t[cy10_of * stride] * y;
  block[y01 * block_columns + j] = t[cy01_of * stride] * y1;
  block[y11 * block_columns + j] = t[cy11_of * stride] * y1;
}

}  // namespace noise_detail
