#include <cmath>
#include <vector>

#include "noise/internal.h"
#include "noise/noise.h"
#include "noise/row_kernel.h"

// The same arithmetic as fbm() cell by cell, reorganised: whatever depends only on the column
// (lattice column, fraction, fade) is computed once for the whole field, whatever depends only
// on the row once per row, and the corner gradients come from tables that change only when
// the row enters a new lattice row. Every value is still produced by the same IEEE operations
// in the same order, so the field is bit for bit the per-cell definition.

namespace noise_detail {
namespace {

// The sixteen gradients at z = 0 as cx*x + cy*y.
constexpr double gradient_cx[16] = {1, -1, 1, -1, 1, -1, 1, -1, 0, 0, 0, 0, 1, 0, -1, 0};
constexpr double gradient_cy[16] = {1, 1, -1, -1, 0, 0, 0, 0, 1, -1, 1, -1, 1, -1, 1, -1};

// Slack after the last lattice column, so that vector code may load a full vector from any
// column's entry.
constexpr std::size_t table_padding = 64;  // lanes of the widest vectors (2048-bit SVE: 32)

struct octave_plan {
  double frequency, amplitude;
  long long periodx, periody;
  int base;
  std::vector<std::int64_t> cell;  // per column
  std::vector<double> yf, v;       // per column
  std::size_t stride = 0;
  std::vector<double> tables;  // corner tables for lattice row `lattice_row`
  long long lattice_row = -1;
};

octave_plan plan_octave(double frequency, double amplitude, std::size_t columns, double scale,
                        const fbm_settings& settings) {
  octave_plan o;
  o.frequency = frequency;
  o.amplitude = amplitude;
  o.periodx = static_cast<long long>(settings.repeatx * frequency);
  o.periody = static_cast<long long>(settings.repeaty * frequency);
  o.base = settings.base;
  o.cell.resize(columns);
  o.yf.resize(columns);
  o.v.resize(columns);
  for (std::size_t j = 0; j < columns; ++j) {
    const double y = static_cast<double>(j) / scale * frequency;
    const double fy = std::floor(y);
    o.cell[j] = static_cast<std::int64_t>(fy);
    o.yf[j] = y - fy;
    o.v[j] = fade(o.yf[j]);
  }
  o.stride = (columns == 0 ? 1 : static_cast<std::size_t>(o.cell.back()) + 2) + table_padding;
  o.tables.assign(corner_tables * o.stride, 0.0);
  return o;
}

void fill_tables(octave_plan& o, long long lattice_row) {
  o.lattice_row = lattice_row;
  const int X0 = lattice_index(lattice_row, o.periodx, o.base);
  const int X1 = lattice_index(lattice_row + 1, o.periodx, o.base);
  const std::size_t s = o.stride;
  double* t = o.tables.data();
  for (std::size_t c = 0; c + table_padding < s; ++c) {
    const auto column = static_cast<long long>(c);
    const int Y0 = lattice_index(column, o.periody, o.base);
    const int Y1 = lattice_index(column + 1, o.periody, o.base);
    const int h00 = corner_hash(X0, Y0) & 15, h10 = corner_hash(X1, Y0) & 15;
    const int h01 = corner_hash(X0, Y1) & 15, h11 = corner_hash(X1, Y1) & 15;
    t[cx00 * s + c] = gradient_cx[h00];
    t[cy00 * s + c] = gradient_cy[h00];
    t[cx10 * s + c] = gradient_cx[h10];
    t[cy10 * s + c] = gradient_cy[h10];
    t[cx01 * s + c] = gradient_cx[h01];
    t[cy01 * s + c] = gradient_cy[h01];
    t[cx11 * s + c] = gradient_cx[h11];
    t[cy11 * s + c] = gradient_cy[h11];
  }
}

}  // namespace
}  // namespace noise_detail

void fill_fbm_field(heightfield& field, double scale, const fbm_settings& settings) {
  using namespace noise_detail;
  if (field.rows == 0) return;

  // Frequencies, amplitudes and the total weight accumulate exactly as in fbm().
  std::vector<octave_plan> plans;
  double frequency = 1.0, amplitude = 1.0, weight = 0.0;
  for (int k = 0; k < settings.octaves; ++k) {
    plans.push_back(plan_octave(frequency, amplitude, field.columns, scale, settings));
    weight += amplitude;
    frequency *= settings.lacunarity;
    amplitude *= settings.persistence;
  }

  std::vector<octave_row> rows(plans.size());
  for (std::size_t i = 0; i < field.rows; ++i) {
    const double x = static_cast<double>(i) / scale;
    for (std::size_t k = 0; k < plans.size(); ++k) {
      octave_plan& o = plans[k];
      const double xs = x * o.frequency;
      const double fx = std::floor(xs);
      const auto lattice_row = static_cast<long long>(fx);
      if (lattice_row != o.lattice_row) fill_tables(o, lattice_row);
      const double xf = xs - fx;
      rows[k] = {xf,       xf - 1.0,      fade(xf),    o.amplitude, o.tables.data(),
                 o.stride, o.cell.data(), o.yf.data(), o.v.data()};
    }
    fill_row(field.row(i), field.columns, rows.data(), static_cast<int>(rows.size()), weight);
  }
}
