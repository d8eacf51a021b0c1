#pragma once

// The inner loop of the whole-field evaluation: one row, all octaves. Internal to noise/.

#include <cstddef>
#include <cstdint>

#include "noise/internal.h"

namespace noise_detail {

// Lattice-corner tables of one octave for one lattice row, indexed by lattice column c and
// laid out table after table, `stride` entries each: the gradient at corner (X, Y) is
// cx*xf + cy*yf with cx, cy in {-1, 0, +1}, which is exact, so only cx and cy are stored.
enum corner_table { cx00, cy00, cx10, cy10, cx01, cy01, cx11, cy11, corner_tables };

// What one octave contributes to one row.
struct octave_row {
  double xf, xf1, u;  // the row's place inside its lattice cell: xf, xf - 1, fade(xf)
  double amplitude;
  const double* tables;  // corner_tables arrays of `stride` entries
  std::size_t stride;
  const std::int64_t* cell;  // per column: lattice column c
  const double* yf;          // per column: place inside the lattice cell
  const double* v;           // per column: fade(yf)
};

// out[j] = (sum over octaves, in order, of noise * amplitude) / weight, for j < columns.
void fill_row(double* out, std::size_t columns, const octave_row* octaves, int count,
              double weight);

// The same in plain C++, octave by octave over runs of columns that share a lattice cell.
void fill_row_portable(double* out, std::size_t columns, const octave_row* octaves, int count,
                       double weight);

// The same, one column at a time in plain C++: the reference for the vector code's tails.
inline double fill_cell(std::size_t j, const octave_row* octaves, int count, double weight) {
  double total = 0.0;
  for (int k = 0; k < count; ++k) {
    const octave_row& o = octaves[k];
    const double* t = o.tables + o.cell[j];
    const std::size_t s = o.stride;
    const double yf = o.yf[j], yf1 = yf - 1.0;
    const double g00 = t[cx00 * s] * o.xf + t[cy00 * s] * yf;
    const double g10 = t[cx10 * s] * o.xf1 + t[cy10 * s] * yf;
    const double g01 = t[cx01 * s] * o.xf + t[cy01 * s] * yf1;
    const double g11 = t[cx11 * s] * o.xf1 + t[cy11 * s] * yf1;
    const double a = g00 + o.u * (g10 - g00);
    const double b = g01 + o.u * (g11 - g01);
    total += (a + o.v[j] * (b - a)) * o.amplitude;
  }
  return total / weight;
}

}  // namespace noise_detail
