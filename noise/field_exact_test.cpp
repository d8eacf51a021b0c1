// The whole-field evaluation against the per-cell definition, bit for bit, on every SIMD
// target this machine can run.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "noise/block_kernel.h"
#include "noise/noise.h"
#include "terrain/settings.h"
#include "tests/per_cell_world.h"
#include "tests/simd_targets.h"

namespace {

heightfield per_cell(long long side, double scale, const fbm_settings& settings) {
  const auto n = static_cast<std::size_t>(side);
  heightfield world = make_grid<double>(n, n, "reference field");
  fill_world_per_cell(world, scale, settings);
  return world;
}

heightfield whole_field(long long side, double scale, const fbm_settings& settings) {
  const auto n = static_cast<std::size_t>(side);
  heightfield field = make_grid<double>(n, n, "field");
  fill_fbm_field(field, scale, settings);
  return field;
}

// The first cell whose bits differ, as "row i, column j: a instead of b", or "" if none does.
std::string first_difference(const heightfield& got, const heightfield& want) {
  for (std::size_t k = 0; k < got.rows * got.columns; ++k) {
    if (std::bit_cast<std::uint64_t>(got.cells[k]) == std::bit_cast<std::uint64_t>(want.cells[k]))
      continue;
    std::ostringstream where;
    where.precision(17);
    where << "row " << k / got.columns << ", column " << k % got.columns << ": " << got.cells[k]
          << " instead of " << want.cells[k];
    return where.str();
  }
  return "";
}

// Cells whose bits differ; NaN or the sign of a zero would count too.
std::size_t differing_cells(const heightfield& a, const heightfield& b) {
  std::size_t differing = 0;
  for (std::size_t k = 0; k < a.rows * a.columns; ++k)
    differing +=
        std::bit_cast<std::uint64_t>(a.cells[k]) != std::bit_cast<std::uint64_t>(b.cells[k]);
  return differing;
}

// The program's settings at odd sizes, so that no row is a whole number of vectors of any width;
// and settings whose periods and base do change the lattice: wrapping after 3 noise units (so
// the period is not a multiple of 256), a shifted base, and finer octaves.
TEST(FbmField, EveryTargetMatchesThePerCellDefinitionBitForBit) {
  const fbm_settings unusual{8, 0.6, 2.5, 3, 5, 7};
  const struct {
    const char* name;
    long long side;
    double scale;
    fbm_settings settings;
  } cases[] = {
      {"program's settings", 1, settings::scale, settings::noise},
      {"program's settings", 7, settings::scale, settings::noise},
      {"program's settings", 67, settings::scale, settings::noise},
      {"program's settings", 1000, settings::scale, settings::noise},
      {"unusual settings", 131, 37.0, unusual},
  };
  for (const auto& c : cases) {
    const heightfield want = per_cell(c.side, c.scale, c.settings);
    for (const auto& [name, target] : simd_targets()) {
      SCOPED_TRACE(std::string(c.name) + ", " + name + ", size " + std::to_string(c.side));
      use_simd_target(target);
      EXPECT_EQ(0u, differing_cells(want, whole_field(c.side, c.scale, c.settings)));
    }
    use_simd_target(0);
  }
}

// The first cell of `field` whose bits differ from the same cell of `reference`, a field at
// least as large, as "row i, column j: a instead of b", or "" if none does.
std::string first_difference_from_corner(const heightfield& field, const heightfield& reference) {
  for (std::size_t i = 0; i < field.rows; ++i)
    for (std::size_t j = 0; j < field.columns; ++j) {
      const double got = field.row(i)[j], want = reference.row(i)[j];
      if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want)) continue;
      std::ostringstream where;
      where.precision(17);
      where << "row " << i << ", column " << j << ": " << got << " instead of " << want;
      return where.str();
    }
  return "";
}

// The field is filled a block of columns at a time: sizes on both sides of the block width and
// of its multiples (a last block of one column, one column short of full, exactly full) and the
// smallest sizes, each field whole, on every target. The definition's cell (i, j) does not
// depend on the field's size, so one reference field serves every size as its top-left corner.
TEST(FbmField, EverySizeAroundABlockEdgeMatchesThePerCellDefinition) {
  const std::size_t block = noise_detail::block_columns;
  std::vector<std::size_t> sides = {1, 2, 3};
  for (const std::size_t blocks : {1u, 2u, 4u, 8u, 16u})
    for (std::size_t side = blocks * block - 2; side <= blocks * block + 2; ++side)
      sides.push_back(side);
  const heightfield reference =
      per_cell(static_cast<long long>(sides.back()), settings::scale, settings::noise);
  for (const auto& [name, target] : simd_targets()) {
    use_simd_target(target);
    for (const std::size_t side : sides) {
      SCOPED_TRACE(name + ", size " + std::to_string(side));
      // A block's worth of marked cells after the field: a write past its end shows there,
      // rather than corrupting the heap.
      const std::size_t cells = side * side, guard = block;
      const std::size_t bytes = (cells + guard) * sizeof(double);
      heightfield field;
      field.rows = field.columns = side;
      field.cells = {static_cast<double*>(allocate_grid_memory(bytes)), grid_memory_deleter{bytes}};
      ASSERT_NE(nullptr, field.cells);
      const double mark = -12345.0;
      std::fill(field.cells.get() + cells, field.cells.get() + cells + guard, mark);
      fill_fbm_field(field, settings::scale, settings::noise);
      EXPECT_EQ("", first_difference_from_corner(field, reference));
      EXPECT_TRUE(std::all_of(field.cells.get() + cells, field.cells.get() + cells + guard,
                              [&](double cell) { return cell == mark; }))
          << "written past the field's last cell";
    }
  }
  use_simd_target(0);
}

// FNV-1a over the bytes of every height, least significant first, row by row.
std::uint64_t digest(const double* heights, std::size_t count) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t k = 0; k < count; ++k) {
    const auto bits = std::bit_cast<std::uint64_t>(heights[k]);
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xff;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

// Pinned on x86-64 and required on every machine: a fused multiply-add or a reordered sum
// anywhere in the noise changes these.
TEST(FbmField, FieldDigestIsTheSameOnEveryMachine) {
  const std::pair<long long, std::uint64_t> pinned[] = {{257, 0x0c815d7e9b3d1bcdull},
                                                        {1000, 0x2831d9c4b77dceacull}};
  for (const auto& [side, want] : pinned) {
    const heightfield reference = per_cell(side, settings::scale, settings::noise);
    const std::size_t cells = reference.rows * reference.columns;
    EXPECT_EQ(want, digest(reference.cells.get(), cells)) << "per-cell definition, size " << side;
    for (const auto& [name, target] : simd_targets()) {
      SCOPED_TRACE(name + ", size " + std::to_string(side));
      use_simd_target(target);
      const heightfield world = whole_field(side, settings::scale, settings::noise);
      // Where the fast field and the per-cell one part, that cell says where to look.
      EXPECT_EQ(want, digest(world.cells.get(), cells))
          << "first cell unlike the per-cell definition: " << first_difference(world, reference);
    }
    use_simd_target(0);
  }
}

}  // namespace
