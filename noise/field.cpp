#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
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

// Whole cache lines for what the block loops read as vectors: a vector load that straddles two
// lines costs two.
constexpr std::size_t cache_line = 64;
template <class T>
struct cache_line_allocator {
  using value_type = T;
  cache_line_allocator() = default;
  template <class U>
  cache_line_allocator(const cache_line_allocator<U>&) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{cache_line}));
  }
  void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{cache_line}); }
  friend bool operator==(const cache_line_allocator&, const cache_line_allocator&) { return true; }
};
using aligned_doubles = std::vector<double, cache_line_allocator<double>>;

// The gradient of every corner, by where its hash chain enters the permutation: corner (X, Y) of
// lattice row index X and column index Y has gradient perm[perm[perm[X] + Y]] & 15, entry
// perm[X] + Y here. Entries repeat every 256, as the permutation does, and run on past 511: along
// a lattice row whose column indices count up by one (wrapping at 256), its corners are
// consecutive entries from perm[X] + Y of its first corner on, with no wrap.
struct corner_gradients {
  aligned_doubles cx, cy;
};

corner_gradients make_corner_gradients(std::size_t widest) {
  corner_gradients g;
  const std::size_t entries = 511 + widest + table_padding;
  g.cx.resize(entries);
  g.cy.resize(entries);
  for (std::size_t e = 0; e < entries; ++e) {
    const int h = perm[perm[e % 256]] & 15;
    g.cx[e] = gradient_cx[h];
    g.cy[e] = gradient_cy[h];
  }
  return g;
}

// What one octave needs for the whole field, fixed once made.
struct octave_tables {
  double amplitude;
  // Per row or column index (the two coordinates are sampled alike): its lattice row or column,
  // its place inside it, and the fade of that place.
  std::vector<std::int64_t> lattice;
  aligned_doubles place, faded;
  std::vector<int> row_start;     // per lattice row X: perm[its index], where its corners start
  std::vector<int> column_index;  // per lattice column: its index into the permutation
  std::size_t widest = 0;         // lattice columns of a block, with the far one
};

octave_tables make_octave_tables(double frequency, double amplitude, std::size_t extent,
                                 double scale, const fbm_settings& settings) {
  octave_tables o;
  o.amplitude = amplitude;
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
  const auto periodx = static_cast<long long>(settings.repeatx * frequency);
  const auto periody = static_cast<long long>(settings.repeaty * frequency);
  const auto lattice_lines = static_cast<std::size_t>(o.lattice.back()) + 2;
  o.row_start.resize(lattice_lines);
  o.column_index.resize(lattice_lines);
  for (std::size_t c = 0; c < lattice_lines; ++c) {
    o.row_start[c] = perm[lattice_index(static_cast<long long>(c), periodx, settings.base)];
    o.column_index[c] = lattice_index(static_cast<long long>(c), periody, settings.base);
  }
  for (std::size_t j = 0; j < extent; j += block_columns)
    o.widest = std::max(
        o.widest, static_cast<std::size_t>(o.lattice[j + block_columns - 1] - o.lattice[j] + 2));
  return o;
}

struct alignas(cache_line) layer_values {
  double values[layer_arrays * block_columns];
};

// One octave's state in the current block of columns: its layers of two consecutive lattice
// rows, and where the corners of a lattice row come from.
struct octave_block {
  std::int64_t first_column = 0;  // the block's first lattice column
  // Whether the block's lattice columns' indices count up by one: then a lattice row's corners
  // are read in place from the corner gradients, else gathered into `corners` first.
  bool consecutive = false;
  std::vector<layer_values> layers = std::vector<layer_values>(2);
  int low = 0;  // which layer is of lattice row low_row; the other is of the next
  std::int64_t low_row = 0;
  std::size_t stride = 0;   // entries per array of `corners`
  aligned_doubles corners;  // cx, then `stride` entries on cy
};

octave_block make_octave_block(const octave_tables& o) {
  octave_block b;
  b.stride = o.widest + table_padding;
  b.corners.assign(2 * b.stride, 0.0);
  return b;
}

// The layer of lattice row `lattice_row` of the block of columns starting at `j0`.
void build_layer(double* layer, const octave_tables& o, octave_block& b, const corner_gradients& g,
                 std::int64_t lattice_row, std::size_t j0) {
  const auto start = static_cast<std::size_t>(o.row_start[static_cast<std::size_t>(lattice_row)]);
  const auto first = static_cast<std::size_t>(b.first_column);
  const double *cx, *cy;
  if (b.consecutive) {
    const std::size_t entry = start + static_cast<std::size_t>(o.column_index[first]);
    cx = g.cx.data() + entry;
    cy = g.cy.data() + entry;
  } else {
    const auto last = static_cast<std::size_t>(o.lattice[j0 + block_columns - 1]) + 1;
    for (std::size_t c = first; c <= last; ++c) {
      const std::size_t entry = start + static_cast<std::size_t>(o.column_index[c]);
      b.corners[c - first] = g.cx[entry];
      b.corners[b.stride + c - first] = g.cy[entry];
    }
    cx = b.corners.data();
    cy = b.corners.data() + b.stride;
  }
  expand_layer(layer, cx, cy, b.first_column, o.lattice.data() + j0, o.place.data() + j0);
}

// Readies the octave for the block of columns starting at `j0`, from its top row.
void start_block(const octave_tables& o, octave_block& b, const corner_gradients& g,
                 std::size_t j0) {
  b.first_column = o.lattice[j0];
  const auto first = static_cast<std::size_t>(b.first_column);
  const auto last = static_cast<std::size_t>(o.lattice[j0 + block_columns - 1]) + 1;
  b.consecutive = true;
  for (std::size_t c = first + 1; c <= last; ++c)
    b.consecutive = b.consecutive && o.column_index[c] == ((o.column_index[c - 1] + 1) & 255);
  b.low = 0;
  b.low_row = o.lattice[0];
  build_layer(b.layers[0].values, o, b, g, b.low_row, j0);
  build_layer(b.layers[1].values, o, b, g, b.low_row + 1, j0);
}

// Brings the octave's layers down to the lattice row `lattice_row` and the one after it.
void move_to(const octave_tables& o, octave_block& b, const corner_gradients& g,
             std::int64_t lattice_row, std::size_t j0) {
  if (b.low_row == lattice_row) return;
  if (b.low_row + 1 == lattice_row)
    b.low = 1 - b.low;  // the high layer becomes the low one
  else
    build_layer(b.layers[static_cast<std::size_t>(b.low)].values, o, b, g, lattice_row, j0);
  build_layer(b.layers[static_cast<std::size_t>(1 - b.low)].values, o, b, g, lattice_row + 1, j0);
  b.low_row = lattice_row;
}

// The rows of each pass down a block: as many (at most max_rows) as lie in the first one's
// lattice row in every octave. The same for every block.
std::vector<int> make_passes(const std::vector<octave_tables>& octaves, std::size_t rows) {
  std::vector<int> passes;
  for (std::size_t i = 0; i < rows;) {
    std::size_t count = 1;
    while (count < max_rows && i + count < rows &&
           std::all_of(octaves.begin(), octaves.end(), [&](const octave_tables& o) {
             return o.lattice[i + count] == o.lattice[i];
           }))
      ++count;
    passes.push_back(static_cast<int>(count));
    i += count;
  }
  return passes;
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
  double frequency = 1.0, amplitude = 1.0, weight = 0.0;
  std::size_t widest = 0;
  for (int k = 0; k < settings.octaves; ++k) {
    tables.push_back(make_octave_tables(frequency, amplitude, extent, scale, settings));
    widest = std::max(widest, tables.back().widest);
    weight += amplitude;
    frequency *= settings.lacunarity;
    amplitude *= settings.persistence;
  }
  const corner_gradients gradients = make_corner_gradients(widest);
  std::vector<octave_block> blocks;
  for (const octave_tables& o : tables) blocks.push_back(make_octave_block(o));
  const std::vector<int> passes = make_passes(tables, field.rows);

  const std::size_t count = tables.size();
  std::vector<octave_rows> octaves(count);
  double partial[max_rows][block_columns];  // a last, narrower block's rows, before copying
  for (std::size_t j0 = 0; j0 < field.columns; j0 += block_columns) {
    for (std::size_t k = 0; k < count; ++k) start_block(tables[k], blocks[k], gradients, j0);
    const std::size_t width = std::min(block_columns, field.columns - j0);
    std::size_t i = 0;
    for (const int rows : passes) {
      for (std::size_t k = 0; k < count; ++k) {
        const octave_tables& o = tables[k];
        octave_block& b = blocks[k];
        move_to(o, b, gradients, o.lattice[i], j0);
        octave_rows& pass = octaves[k];
        pass.low_layer = b.layers[static_cast<std::size_t>(b.low)].values;
        pass.high_layer = b.layers[static_cast<std::size_t>(1 - b.low)].values;
        pass.fade_y = o.faded.data() + j0;
        pass.amplitude = o.amplitude;
        for (int r = 0; r < rows; ++r) {
          const double xf = o.place[i + static_cast<std::size_t>(r)];
          pass.x_from_low[r] = xf;
          pass.x_from_high[r] = xf - 1.0;
          pass.fade_x[r] = o.faded[i + static_cast<std::size_t>(r)];
        }
      }
      double* out[max_rows];
      for (int r = 0; r < rows; ++r)
        out[r] =
            width == block_columns ? field.row(i + static_cast<std::size_t>(r)) + j0 : partial[r];
      sum_octaves(out, octaves.data(), rows, static_cast<int>(count), weight);
      if (width < block_columns)
        for (int r = 0; r < rows; ++r)
          std::memcpy(field.row(i + static_cast<std::size_t>(r)) + j0, partial[r],
                      width * sizeof(double));
      i += static_cast<std::size_t>(rows);
    }
  }
}

std::uint64_t field_working_bytes(std::uint64_t side, double scale, const fbm_settings& settings) {
  using namespace noise_detail;
  // Each allocation rounded up to whole cache lines, and one more for the allocator's own.
  const auto allocation = [](std::uint64_t bytes) {
    return (bytes + cache_line - 1) / cache_line * cache_line + cache_line;
  };
  const std::uint64_t extent = (side + block_columns - 1) / block_columns * block_columns;
  std::uint64_t total = 0, widest = 0;
  double frequency = 1.0;
  for (int k = 0; k < settings.octaves; ++k) {
    // Lattice lines the field's indices reach, and the widest block's, rounded up.
    const auto span = [&](std::uint64_t indices) {
      return static_cast<std::uint64_t>(static_cast<double>(indices) / scale * frequency) + 2;
    };
    const std::uint64_t lines = span(extent), block_widest = span(block_columns);
    widest = std::max(widest, block_widest);
    total += 3 * allocation(extent * 8) + 2 * allocation(lines * sizeof(int));  // tables
    total += allocation(2 * sizeof(layer_values)) +
             allocation(2 * (block_widest + table_padding) * sizeof(double));  // its block
    total += sizeof(octave_tables) + sizeof(octave_block) + sizeof(octave_rows);
    frequency *= settings.lacunarity;
  }
  total += allocation(side * sizeof(int));  // the passes down a block
  return total + 2 * allocation((511 + widest + table_padding) * sizeof(double));  // gradients
}
