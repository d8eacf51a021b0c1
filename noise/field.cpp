#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "noise/block_kernel.h"
#include "noise/internal.h"
#include "noise/noise.h"

// The same arithmetic as fbm() cell by cell, reorganised: whatever depends only on the row or
// only on the column (lattice cell, fraction, fade) is computed once for the whole field, the
// corner gradients once per lattice row and block of columns, and only what depends on both
// once per cell. Every value is still rounded as the definition rounds it, in the same order
// (the one fused multiply-add, in the gradient sums, rounds an exact product), so the field is
// bit for bit the per-cell definition.

namespace noise_detail {
namespace {

// The sixteen gradients at z = 0 as cx*x + cy*y.
constexpr double gradient_cx[16] = {1, -1, 1, -1, 1, -1, 1, -1, 0, 0, 0, 0, 1, 0, -1, 0};
constexpr double gradient_cy[16] = {1, 1, -1, -1, 0, 0, 0, 0, 1, -1, 1, -1, 1, -1, 1, -1};

// Slack after a block's last lattice column, so that vector code may load a full vector from
// any of its entries.
constexpr std::size_t table_padding = 64;  // lanes of the widest vectors (2048-bit SVE: 32)

struct octave_plan {
  double amplitude;
  long long periodx;
  int base;
  // Per row or column index (the two coordinates are sampled alike): lattice cell, place inside
  // it, and its fade.
  std::vector<std::int64_t> cell;
  std::vector<double> place, fade;
  std::vector<int> lattice;  // per lattice column: its index into the permutation
  std::size_t stride = 0;
  // For the current block of columns, by the parity of the lattice row they are for: layers
  // (layer_arrays x block_columns), and corner tables (corner_tables x stride) built a layer
  // ahead, so that the vector loads of a layer's expansion never wait on the stores that wrote
  // its table.
  std::vector<double> layers[2], corners[2];
  long long layer_row[2] = {-1, -1}, corners_row[2] = {-1, -1};
};

octave_plan plan_octave(double frequency, double amplitude, std::size_t extent, double scale,
                        const fbm_settings& settings) {
  octave_plan o;
  o.amplitude = amplitude;
  o.periodx = static_cast<long long>(settings.repeatx * frequency);
  o.base = settings.base;
  o.cell.resize(extent);
  o.place.resize(extent);
  o.fade.resize(extent);
  for (std::size_t j = 0; j < extent; ++j) {
    const double y = static_cast<double>(j) / scale * frequency;
    const double fy = std::floor(y);
    o.cell[j] = static_cast<std::int64_t>(fy);
    o.place[j] = y - fy;
    o.fade[j] = fade(o.place[j]);
  }
  const auto periody = static_cast<long long>(settings.repeaty * frequency);
  o.lattice.resize(static_cast<std::size_t>(o.cell.back()) + 2);
  for (std::size_t c = 0; c < o.lattice.size(); ++c)
    o.lattice[c] = lattice_index(static_cast<long long>(c), periody, settings.base);
  std::int64_t widest = 0;  // lattice columns of a block, with the far one
  for (std::size_t j = 0; j < extent; j += block_columns)
    widest = std::max(widest, o.cell[j + block_columns - 1] - o.cell[j] + 2);
  o.stride = static_cast<std::size_t>(widest) + table_padding;
  for (int slot = 0; slot < 2; ++slot) {
    o.layers[slot].assign(layer_arrays * block_columns, 0.0);
    o.corners[slot].assign(corner_tables * o.stride, 0.0);
  }
  return o;
}

// The corner gradients of lattice row `lattice_row` for the lattice columns of the block of
// columns starting at `j0`, and the one after them, into the table of the row's parity.
void build_corners(octave_plan& o, long long lattice_row, std::size_t j0) {
  const auto slot = static_cast<std::size_t>(lattice_row & 1);
  double* t = o.corners[slot].data();
  const int A = perm[lattice_index(lattice_row, o.periodx, o.base)];
  const std::int64_t first = o.cell[j0], last = o.cell[j0 + block_columns - 1] + 1;
  for (std::int64_t c = first; c <= last; ++c) {
    const int h = perm[perm[A + o.lattice[static_cast<std::size_t>(c)]]] & 15;
    const auto e = static_cast<std::size_t>(c - first);
    t[cx_of * o.stride + e] = gradient_cx[h];
    t[cy_of * o.stride + e] = gradient_cy[h];
  }
  o.corners_row[slot] = lattice_row;
}

// The layer of `lattice_row` for the block of columns starting at `j0`.
const double* layer(octave_plan& o, long long lattice_row, std::size_t j0) {
  const auto slot = static_cast<std::size_t>(lattice_row & 1);
  if (o.layer_row[slot] != lattice_row) {
    if (o.corners_row[slot] != lattice_row) build_corners(o, lattice_row, j0);
    expand_layer(o.layers[slot].data(), o.corners[slot].data(), o.stride, o.cell[j0],
                 o.cell.data() + j0, o.place.data() + j0);
    o.layer_row[slot] = lattice_row;
    build_corners(o, lattice_row + 2, j0);  // the next layer of this parity, most likely
  }
  return o.layers[slot].data();
}

}  // namespace
}  // namespace noise_detail

void fill_fbm_field(heightfield& field, double scale, const fbm_settings& settings) {
  using namespace noise_detail;
  if (field.rows == 0 || field.columns == 0) return;

  // Rows and columns are sampled alike, over whole blocks of columns.
  const std::size_t longest = std::max(field.rows, field.columns);
  const std::size_t extent = (longest + block_columns - 1) / block_columns * block_columns;

  // Frequencies, amplitudes and the total weight accumulate exactly as in fbm().
  std::vector<octave_plan> plans;
  double frequency = 1.0, amplitude = 1.0, weight = 0.0;
  for (int k = 0; k < settings.octaves; ++k) {
    plans.push_back(plan_octave(frequency, amplitude, extent, scale, settings));
    weight += amplitude;
    frequency *= settings.lacunarity;
    amplitude *= settings.persistence;
  }

  // Up to max_rows rows at a time where they share every octave's lattice row, so its layers.
  const std::size_t count = plans.size();
  std::vector<octave_block> octaves(max_rows * count);
  double partial[max_rows][block_columns];
  for (std::size_t j0 = 0; j0 < field.columns; j0 += block_columns) {
    for (octave_plan& o : plans)
      o.layer_row[0] = o.layer_row[1] = o.corners_row[0] = o.corners_row[1] = -1;
    const std::size_t width = std::min(block_columns, field.columns - j0);
    for (std::size_t i = 0; i < field.rows;) {
      std::size_t rows = 1;
      while (rows < max_rows && i + rows < field.rows &&
             std::all_of(plans.begin(), plans.end(),
                         [&](const octave_plan& o) { return o.cell[i + rows] == o.cell[i]; }))
        ++rows;
      for (std::size_t k = 0; k < count; ++k) {
        octave_plan& o = plans[k];
        const double* low = layer(o, o.cell[i], j0);
        const double* high = layer(o, o.cell[i] + 1, j0);
        for (std::size_t r = 0; r < rows; ++r) {
          const double xf = o.place[i + r];
          octaves[r * count + k] = {xf,  xf - 1.0, o.fade[i + r],     o.amplitude,
                                    low, high,     o.fade.data() + j0};
        }
      }
      double* out[max_rows];
      for (std::size_t r = 0; r < rows; ++r)
        out[r] = width == block_columns ? field.row(i + r) + j0 : partial[r];
      sum_octaves(out, octaves.data(), static_cast<int>(rows), static_cast<int>(count), weight);
      if (width < block_columns)
        for (std::size_t r = 0; r < rows; ++r)
          std::memcpy(field.row(i + r) + j0, partial[r], width * sizeof(double));
      i += rows;
    }
  }
}
