#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "noise/block_kernel.h"
#include "noise/internal.h"
#include "noise/noise.h"

// fill_fbm_field: fbm() for every cell at once, bit for bit (how: block_kernel.h).

namespace noise_detail {
namespace {

// The sixteen gradients at z = 0 as cx*x + cy*y.
constexpr double gradient_cx[16] = {1, -1, 1, -1, 1, -1, 1, -1, 0, 0, 0, 0, 1, 0, -1, 0};
constexpr double gradient_cy[16] = {1, 1, -1, -1, 0, 0, 0, 0, 1, -1, 1, -1, 1, -1, 1, -1};

// Slack after a block's last lattice column, so that vector code may load a full vector from
// any of its entries.
constexpr std::size_t table_padding = 64;  // lanes of the widest vectors (2048-bit SVE: 32)

// What one octave needs for the whole field, fixed once made.
struct octave_tables {
  double amplitude;
  long long periodx;
  int base;
  // Per row or column index (the two coordinates are sampled alike): its lattice row or column,
  // its place inside it, and the fade of that place.
  std::vector<std::int64_t> lattice;
  std::vector<double> place, faded;
  std::vector<int> column_index;  // per lattice column: its index into the permutation
  std::size_t stride = 0;         // entries per array of a corner table
};

// One octave's layers and corner tables for the current block of columns, in two slots by the
// parity of the lattice row they are for. The corner table is built a layer ahead, so that the
// vector loads of a layer's expansion never wait on the stores that wrote its table.
struct block_cache {
  std::vector<double> layers[2];   // layer_arrays x block_columns
  std::vector<double> corners[2];  // corner_tables x stride
  long long layer_row[2], corners_row[2];
};

octave_tables make_octave_tables(double frequency, double amplitude, std::size_t extent,
                                 double scale, const fbm_settings& settings) {
  octave_tables o;
  o.amplitude = amplitude;
  o.periodx = static_cast<long long>(settings.repeatx * frequency);
  o.base = settings.base;
  o.lattice.resize(extent);
  o.place.resize(extent);
  o.faded.resize(extent);
  for (std::size_t j = 0; j < extent; ++j) {
    const double y = static_cast<double>(j) / scale * frequency;
    const double fy = std::floor(y);
    o.lattice[j] = static_cast<std::int64_t>(fy);
    o.place[j] = y - fy;
    o.faded[j] = fade(o.place[j]);
  }
  const auto periody = static_cast<long long>(settings.repeaty * frequency);
  o.column_index.resize(static_cast<std::size_t>(o.lattice.back()) + 2);
  for (std::size_t c = 0; c < o.column_index.size(); ++c)
    o.column_index[c] = lattice_index(static_cast<long long>(c), periody, settings.base);
  std::int64_t widest = 0;  // lattice columns of a block, with the far one
  for (std::size_t j = 0; j < extent; j += block_columns)
    widest = std::max(widest, o.lattice[j + block_columns - 1] - o.lattice[j] + 2);
  o.stride = static_cast<std::size_t>(widest) + table_padding;
  return o;
}

block_cache make_block_cache(const octave_tables& o) {
  block_cache cache;
  for (int slot = 0; slot < 2; ++slot) {
    cache.layers[slot].assign(layer_arrays * block_columns, 0.0);
    cache.corners[slot].assign(corner_tables * o.stride, 0.0);
  }
  return cache;
}

// Nothing cached is for a new block.
void start_block(block_cache& cache) {
  cache.layer_row[0] = cache.layer_row[1] = cache.corners_row[0] = cache.corners_row[1] = -1;
}

// The corner table of lattice row `lattice_row` for the lattice columns of the block of columns
// starting at `j0`, and the one after them, into the slot of the row's parity.
void build_corners(const octave_tables& o, block_cache& cache, long long lattice_row,
                   std::size_t j0) {
  const auto slot = static_cast<std::size_t>(lattice_row & 1);
  double* table = cache.corners[slot].data();
  const int row_hash = perm[lattice_index(lattice_row, o.periodx, o.base)];
  const std::int64_t first = o.lattice[j0], last = o.lattice[j0 + block_columns - 1] + 1;
  for (std::int64_t c = first; c <= last; ++c) {
    const int h = perm[perm[row_hash + o.column_index[static_cast<std::size_t>(c)]]] & 15;
    const auto e = static_cast<std::size_t>(c - first);
    table[cx_of * o.stride + e] = gradient_cx[h];
    table[cy_of * o.stride + e] = gradient_cy[h];
  }
  cache.corners_row[slot] = lattice_row;
}

// The layer of `lattice_row` for the block of columns starting at `j0`.
const double* layer(const octave_tables& o, block_cache& cache, long long lattice_row,
                    std::size_t j0) {
  const auto slot = static_cast<std::size_t>(lattice_row & 1);
  if (cache.layer_row[slot] != lattice_row) {
    if (cache.corners_row[slot] != lattice_row) build_corners(o, cache, lattice_row, j0);
    expand_layer(cache.layers[slot].data(), cache.corners[slot].data(), o.stride, o.lattice[j0],
                 o.lattice.data() + j0, o.place.data() + j0);
    cache.layer_row[slot] = lattice_row;
    build_corners(o, cache, lattice_row + 2, j0);  // the next layer of this parity, most likely
  }
  return cache.layers[slot].data();
}

// How many rows from row i on (at most max_rows, none past `rows`) lie in row i's lattice row in
// every octave, and so can share one pass.
std::size_t rows_in_one_pass(const std::vector<octave_tables>& octaves, std::size_t i,
                             std::size_t rows) {
  std::size_t count = 1;
  while (count < max_rows && i + count < rows &&
         std::all_of(octaves.begin(), octaves.end(),
                     [&](const octave_tables& o) { return o.lattice[i + count] == o.lattice[i]; }))
    ++count;
  return count;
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
  std::vector<octave_tables> tables;
  std::vector<block_cache> caches;
  double frequency = 1.0, amplitude = 1.0, weight = 0.0;
  for (int k = 0; k < settings.octaves; ++k) {
    tables.push_back(make_octave_tables(frequency, amplitude, extent, scale, settings));
    caches.push_back(make_block_cache(tables.back()));
    weight += amplitude;
    frequency *= settings.lacunarity;
    amplitude *= settings.persistence;
  }

  const std::size_t count = tables.size();
  std::vector<octave_row> octaves(max_rows * count);
  double partial[max_rows][block_columns];  // a last, narrower block's rows, before copying
  for (std::size_t j0 = 0; j0 < field.columns; j0 += block_columns) {
    for (block_cache& cache : caches) start_block(cache);
    const std::size_t width = std::min(block_columns, field.columns - j0);
    for (std::size_t i = 0; i < field.rows;) {
      const std::size_t rows = rows_in_one_pass(tables, i, field.rows);
      for (std::size_t k = 0; k < count; ++k) {
        const octave_tables& o = tables[k];
        const double* low = layer(o, caches[k], o.lattice[i], j0);
        const double* high = layer(o, caches[k], o.lattice[i] + 1, j0);
        for (std::size_t r = 0; r < rows; ++r) {
          const double xf = o.place[i + r];
          octaves[r * count + k] = {xf,  xf - 1.0, o.faded[i + r],     o.amplitude,
                                    low, high,     o.faded.data() + j0};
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
