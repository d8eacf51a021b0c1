#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "noise/block_kernel.h"
#include "noise/internal.h"
#include "noise/noise.h"

// The field made a band of rows at a time: fbm() for every cell, bit for bit (how:
// block_kernel.h).

namespace noise_detail {
namespace {

// The sixteen gradients at z = 0 as cx*x + cy*y.
constexpr double gradient_cx[16] = {1, -1, 1, -1, 1, -1, 1, -1, 0, 0, 0, 0, 1, 0, -1, 0};
constexpr double gradient_cy[16] = {1, 1, -1, -1, 0, 0, 0, 0, 1, -1, 1, -1, 1, -1, 1, -1};

// Slack after a block's last lattice column, so that vector code may load a full vector from
// any of its entries.
constexpr std::size_t table_padding = 64;  // more than expand_layer reads past them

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
using aligned_indices = std::vector<std::int64_t, cache_line_allocator<std::int64_t>>;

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
  // What the layers' products and the rows' x offsets are multiplied by: the amplitude where
  // folded into them (block_kernel.h), else 1.
  double layer_scale = 1.0;
  // Per row or column index (the two coordinates are sampled alike): its lattice row or column,
  // its place inside it, and the fade of that place.
  aligned_indices lattice;
  aligned_doubles place, faded;
  std::vector<int> row_start;     // per lattice row X: perm[its index], where its corners start
  std::vector<int> column_index;  // per lattice column: its index into the permutation
  std::size_t widest = 0;         // lattice columns of a block, with the far one
  bool single_steps = true;       // no index more than one lattice line on from the one before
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
  for (std::size_t j = 1; j < extent; ++j)
    o.single_steps = o.single_steps && o.lattice[j] - o.lattice[j - 1] <= 1;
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
  std::size_t stride = 0;   // entries per array of `corners`, whole cache lines
  aligned_doubles corners;  // cx, then `stride` entries on cy
};

// Whole cache lines, so that both arrays start alike (as expand_layer wants); in either width,
// as field_working_bytes figures in 64 bits on 32-bit machines too.
template <class Count>
Count corner_stride(Count widest) {
  constexpr Count line = cache_line / sizeof(double);
  return (widest + table_padding + line - 1) / line * line;
}

octave_block make_octave_block(const octave_tables& o) {
  octave_block b;
  b.stride = corner_stride(o.widest);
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
  expand_layer(layer, cx, cy, b.first_column, o.lattice.data() + j0, o.place.data() + j0,
               o.layer_scale, o.single_steps);
}

// Readies the octave for the block of columns starting at `j0`.
void start_block(const octave_tables& o, octave_block& b, std::size_t j0) {
  b.first_column = o.lattice[j0];
  const auto first = static_cast<std::size_t>(b.first_column);
  const auto last = static_cast<std::size_t>(o.lattice[j0 + block_columns - 1]) + 1;
  b.consecutive = true;
  for (std::size_t c = first + 1; c <= last; ++c)
    b.consecutive = b.consecutive && o.column_index[c] == ((o.column_index[c - 1] + 1) & 255);
}

// Whether every octave's amplitude may be folded into its layers (block_kernel.h): each a power
// of two, and no value of the noise brought near the subnormal range by it. The places inside
// the lattice are at least 2^-100 or zero (else the scale is absurd and nothing is folded), so
// every nonzero value the noise computes is far above 2^-800, and an amplitude down to 2^-60
// keeps it clear of 2^-1022.
bool amplitudes_fold(const std::vector<octave_tables>& octaves) {
  for (const octave_tables& o : octaves) {
    int exponent = 0;
    if (std::frexp(o.amplitude, &exponent) != 0.5 || exponent < -60 || exponent > 60) return false;
    for (const double place : o.place)
      if (place != 0.0 && place < 0x1p-100) return false;
  }
  return true;
}

// The rows of each pass down a block from `first` to `end`: as many (at most max_rows) as lie in
// the first one's lattice row in every octave. The same for every block.
void make_passes(std::vector<int>& passes, const std::vector<octave_tables>& octaves,
                 std::size_t first, std::size_t end) {
  passes.clear();
  for (std::size_t i = first; i < end;) {
    std::size_t count = 1;
    while (count < max_rows && i + count < end &&
           std::all_of(octaves.begin(), octaves.end(), [&](const octave_tables& o) {
             return o.lattice[i + count] == o.lattice[i];
           }))
      ++count;
    passes.push_back(static_cast<int>(count));
    i += count;
  }
}

// Rows planned at once: a taller band goes down every block this many rows at a time.
constexpr std::size_t plan_rows = 64;

// What a pass does to an octave's layers before its sums, once in each block: which of the two
// layers is the low one, and which it builds.
enum layer_builds : std::uint8_t { no_layer, high_layer, both_layers };
struct layer_step {
  std::uint8_t low;
  layer_builds build;
};

// The passes down every block from row `first` to `end`, the same for each block of a band:
// per pass and octave its octave_rows (the rows' x offsets and fades, and the octave's layers
// in the order of its layer_step) and its layer_step. Made once a band, not once a block.
struct band_plan {
  std::vector<int> passes;
  std::vector<octave_rows> octaves;  // pass after pass, each every octave
  std::vector<layer_step> steps;     // alike
};

void make_plan(band_plan& plan, std::vector<octave_tables>& tables,
               std::vector<octave_block>& blocks, bool amplitudes_folded, std::size_t first,
               std::size_t end) {
  make_passes(plan.passes, tables, first, end);
  const std::size_t count = tables.size();
  plan.octaves.resize(plan.passes.size() * count);
  plan.steps.resize(plan.passes.size() * count);
  for (std::size_t k = 0; k < count; ++k) {
    const octave_tables& o = tables[k];
    std::size_t low = 0;  // the layer of lattice row low_row; the other is of the next
    std::int64_t low_row = 0;
    std::size_t i = first;
    for (std::size_t p = 0; p < plan.passes.size(); ++p) {
      const std::int64_t lattice_row = o.lattice[i];
      layer_builds build = both_layers;
      if (p > 0 && lattice_row == low_row) {
        build = no_layer;
      } else if (p > 0 && lattice_row == low_row + 1) {
        build = high_layer;
        low = 1 - low;  // the high layer becomes the low one
      }
      low_row = lattice_row;
      plan.steps[p * count + k] = {static_cast<std::uint8_t>(low), build};
      octave_rows& pass = plan.octaves[p * count + k];
      pass.low_layer = blocks[k].layers[low].values;
      pass.high_layer = blocks[k].layers[1 - low].values;
      pass.fade_y = o.faded.data();
      pass.amplitude = amplitudes_folded ? 1.0 : o.amplitude;
      for (int r = 0; r < plan.passes[p]; ++r) {
        const double xf = o.place[i + static_cast<std::size_t>(r)];
        pass.x_from_low[r] = xf * o.layer_scale;
        pass.x_from_high[r] = (xf - 1.0) * o.layer_scale;
        pass.fade_x[r] = o.faded[i + static_cast<std::size_t>(r)];
      }
      i += static_cast<std::size_t>(plan.passes[p]);
    }
  }
}

}  // namespace
}  // namespace noise_detail

// The tables of every octave for the whole field, and each octave's state in the current block.
struct fbm_bands {
  std::size_t rows = 0, columns = 0;
  std::vector<noise_detail::octave_tables> tables;
  noise_detail::corner_gradients gradients;
  std::vector<noise_detail::octave_block> blocks;
  double weight = 0.0;
  bool amplitudes_folded = false;
  noise_detail::band_plan plan;  // the current band's
};

void fbm_bands_deleter::operator()(fbm_bands* bands) const noexcept { delete bands; }

fbm_band_maker start_fbm_bands(std::size_t rows, std::size_t columns, double scale,
                               const fbm_settings& settings) {
  using namespace noise_detail;
  fbm_band_maker maker(new fbm_bands);
  fbm_bands& f = *maker;
  f.rows = rows;
  f.columns = columns;
  if (rows == 0 || columns == 0) return maker;

  // Rows and columns are sampled alike, over whole blocks of columns.
  const std::size_t longest = std::max(rows, columns);
  const std::size_t extent = (longest + block_columns - 1) / block_columns * block_columns;

  // Frequencies, amplitudes and the total weight accumulate exactly as in fbm().
  double frequency = 1.0, amplitude = 1.0;
  std::size_t widest = 0;
  for (int k = 0; k < settings.octaves; ++k) {
    f.tables.push_back(make_octave_tables(frequency, amplitude, extent, scale, settings));
    widest = std::max(widest, f.tables.back().widest);
    f.weight += amplitude;
    frequency *= settings.lacunarity;
    amplitude *= settings.persistence;
  }
  f.amplitudes_folded = amplitudes_fold(f.tables);
  if (f.amplitudes_folded)
    for (octave_tables& o : f.tables) o.layer_scale = o.amplitude;
  f.gradients = make_corner_gradients(widest);
  for (const octave_tables& o : f.tables) f.blocks.push_back(make_octave_block(o));
  // At most a pass a row.
  const std::size_t most_passes = std::min(rows, plan_rows);
  f.plan.passes.reserve(most_passes);
  f.plan.octaves.reserve(most_passes * f.tables.size());
  f.plan.steps.reserve(most_passes * f.tables.size());
  return maker;
}

namespace noise_detail {
namespace {

// Rows `first` to `end` of the band whose first row is `band_first`, block after block.
void fill_rows(fbm_bands& f, std::size_t band_first, std::size_t first, std::size_t end,
               heightfield& band) {
  make_plan(f.plan, f.tables, f.blocks, f.amplitudes_folded, first, end);
  const std::size_t count = f.tables.size();
  double partial[max_rows][block_columns];  // a last, narrower block's rows, before copying
  for (std::size_t j0 = 0; j0 < band.columns; j0 += block_columns) {
    for (std::size_t k = 0; k < count; ++k) start_block(f.tables[k], f.blocks[k], j0);
    const std::size_t width = std::min(block_columns, band.columns - j0);
    std::size_t i = first;
    for (std::size_t p = 0; p < f.plan.passes.size(); ++p) {
      const octave_rows* octaves = f.plan.octaves.data() + p * count;
      for (std::size_t k = 0; k < count; ++k) {
        const layer_step step = f.plan.steps[p * count + k];
        if (step.build == no_layer) continue;
        const octave_tables& o = f.tables[k];
        octave_block& b = f.blocks[k];
        const std::int64_t lattice_row = o.lattice[i];
        if (step.build == both_layers)
          build_layer(b.layers[step.low].values, o, b, f.gradients, lattice_row, j0);
        build_layer(b.layers[1 - step.low].values, o, b, f.gradients, lattice_row + 1, j0);
      }
      const int rows = f.plan.passes[p];
      double* out[max_rows];
      for (int r = 0; r < rows; ++r) {
        double* row = band.row(i - band_first + static_cast<std::size_t>(r));
        out[r] = width == block_columns ? row + j0 : partial[r];
      }
      sum_octaves(out, octaves, rows, static_cast<int>(count), f.weight, j0, f.amplitudes_folded);
      if (width < block_columns)
        for (int r = 0; r < rows; ++r)
          std::memcpy(band.row(i - band_first + static_cast<std::size_t>(r)) + j0, partial[r],
                      width * sizeof(double));
      i += static_cast<std::size_t>(rows);
    }
  }
}

}  // namespace
}  // namespace noise_detail

void fill_fbm_band(fbm_bands& f, std::size_t first_row, heightfield& band) {
  using namespace noise_detail;
  if (band.rows == 0 || band.columns == 0) return;
  const std::size_t end = first_row + band.rows;
  for (std::size_t first = first_row; first < end; first += plan_rows)
    fill_rows(f, first_row, first, std::min(end, first + plan_rows), band);
}

void fill_fbm_field(heightfield& field, double scale, const fbm_settings& settings) {
  const fbm_band_maker maker = start_fbm_bands(field.rows, field.columns, scale, settings);
  fill_fbm_band(*maker, 0, field);
}

heightfield fbm_field(std::size_t side, double scale, const fbm_settings& settings) {
  heightfield field = make_grid<double>(side, side, "height field");
  fill_fbm_field(field, scale, settings);
  return field;
}

// Every allocation above, figured by hand: noise_test.cpp counts what making the tables and
// filling bands really allocates and holds this to it, so a table added here needs its line.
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
             allocation(2 * corner_stride(block_widest) * sizeof(double));  // its block
    total += sizeof(octave_tables) + sizeof(octave_block);
    frequency *= settings.lacunarity;
  }
  // The plan of a band's passes, at most a pass a row of plan_rows.
  const std::uint64_t most_passes = std::min<std::uint64_t>(side, plan_rows);
  total +=
      allocation(most_passes * sizeof(int)) +
      allocation(most_passes * static_cast<std::uint64_t>(settings.octaves) * sizeof(octave_rows)) +
      allocation(most_passes * static_cast<std::uint64_t>(settings.octaves) * sizeof(layer_step));
  return total + 2 * allocation((511 + widest + table_padding) * sizeof(double));  // gradients
}
