// The band pass in vectors against one cell at a time, on every SIMD target this machine can
// run, and the whole colouring pass against its plain per-cell form.

#include "colouring/bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "colouring/colouring.h"
#include "common/random.h"
#include "noise/noise.h"
#include "terrain/settings.h"
#include "tests/per_cell_world.h"
#include "tests/simd_targets.h"

namespace {

// Every band limit, the doubles either side of it, and the values no band claims.
std::vector<double> edge_heights() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> heights = {-inf, inf, std::numeric_limits<double>::quiet_NaN(), -0.0, -1.0,
                                 0.5,  2.0};
  for (const double limit : band_limits) {
    heights.push_back(std::nextafter(limit, -inf));
    heights.push_back(limit);
    heights.push_back(std::nextafter(limit, inf));
  }
  return heights;
}

// Rows of every length up to a few of the widest vectors and past three chunks, each edge
// height at every position: bands, colours and the chunks' bits.
TEST(PaintBands, EveryTargetGivesEachCellItsOwnBandAndColour) {
  const band_colors table = colors_of_bands(lava_palette);
  const std::vector<double> edges = edge_heights();
  for (const auto& [name, target] : simd_targets()) {
    SCOPED_TRACE(name);
    use_simd_target(target);
    for (std::size_t n = 0; n <= 200; ++n) {
      std::vector<double> heights(n);
      for (std::size_t j = 0; j < n; ++j) heights[j] = edges[(j * 7 + n) % edges.size()];
      std::vector<std::uint8_t> bands(n, 0xee), out(3 * n + 1, 0xee);
      const std::size_t chunks = (n + chunk_cells - 1) / chunk_cells;
      const std::uint64_t unset = 0xeeeeeeeeeeeeeeeeu;
      std::vector<chunk_bands> bits(chunks + 1, {unset, unset, unset, unset});
      paint_bands(heights.data(), n, table, bands.data(), out.data(), bits.data());
      std::vector<chunk_bands> want_bits(chunks, {0, 0, 0, 0});
      for (std::size_t j = 0; j < n; ++j) {
        const band_code want = band_of(heights[j]);
        ASSERT_EQ(want, bands[j]) << "length " << n << ", cell " << j << ", height " << heights[j];
        ASSERT_EQ(table.r[want], out[3 * j]);
        ASSERT_EQ(table.g[want], out[3 * j + 1]);
        ASSERT_EQ(table.b[want], out[3 * j + 2]);
        const std::uint64_t bit = std::uint64_t{1} << (j % chunk_cells);
        chunk_bands& chunk = want_bits[j / chunk_cells];
        if (want == lowland_band) chunk.lowland |= bit;
        if (want == ocean_band) chunk.ocean |= bit;
        if (want == mainland_band) chunk.mainland |= bit;
        chunk.draws += draws_of_band[want];
      }
      EXPECT_EQ(0xee, out[3 * n]) << "written past the row, length " << n;
      for (std::size_t c = 0; c < chunks; ++c) {
        ASSERT_EQ(want_bits[c].lowland, bits[c].lowland) << "length " << n << ", chunk " << c;
        ASSERT_EQ(want_bits[c].ocean, bits[c].ocean) << "length " << n << ", chunk " << c;
        ASSERT_EQ(want_bits[c].mainland, bits[c].mainland) << "length " << n << ", chunk " << c;
        ASSERT_EQ(want_bits[c].draws, bits[c].draws) << "length " << n << ", chunk " << c;
      }
      EXPECT_EQ(unset, bits[chunks].lowland) << "bits past the row's chunks, length " << n;
    }
  }
  use_simd_target(0);
}

// On every SIMD target, add_color gives the per-cell pass's picture from the same stream, and
// leaves the stream where the per-cell pass does.
void expect_per_cell_picture(const heightfield& world, const char* speckle,
                             const world_colours& colours, const random_source& seed) {
  random_source reference_draw = seed;
  const colorimage want = per_cell_colours(world, colours, reference_draw);
  const std::size_t bytes = 3 * world.rows * world.columns;
  for (const auto& [name, target] : simd_targets()) {
    SCOPED_TRACE(name + ", " + speckle);
    use_simd_target(target);
    random_source draw = seed;
    const colorimage got = add_color(world, colours, draw);
    std::size_t first = 0;
    while (first < bytes && got.cells[first] == want.cells[first]) ++first;
    EXPECT_EQ(bytes, first) << "first byte unlike: cell " << first / 3;
    EXPECT_TRUE(draw.state == reference_draw.state && draw.pending == reference_draw.pending)
        << "not the same draws";
  }
  use_simd_target(0);
}

// A real world at an odd size (so rows end mid-vector), with every edge height sprinkled over
// it; large enough for boats and sheep to come up, across row ends too.
TEST(AddColor, EveryTargetGivesThePerCellPictureDrawForDraw) {
  heightfield world = fbm_field(301, settings::scale, settings::noise);
  const std::vector<double> edges = edge_heights();
  for (std::size_t k = 0; k < world.rows * world.columns; k += 13)
    world.cells[k] = edges[k % edges.size()];
  // A fixed stream, so that the boats and sheep this test relies on come up on every run.
  const random_source seed{0x9e3779b97f4a7c15u};
  const std::pair<const char*, world_colours> colourings[] = {
      {"regular speckle", {lava_palette, regular_colours.lowland}},
      {"full-range speckle", {lava_palette, random_lowland}}};
  for (const auto& [speckle, colours] : colourings) {
    random_source reference_draw = seed;
    const colorimage want = per_cell_colours(world, colours, reference_draw);
    int boats = 0, sheep = 0;
    for (std::size_t k = 0; k < 301 * 301; ++k) {
      boats += rgb{want.cells[3 * k], want.cells[3 * k + 1], want.cells[3 * k + 2]} == boat_dark;
      sheep += rgb{want.cells[3 * k], want.cells[3 * k + 1], want.cells[3 * k + 2]} == sheep_grey;
    }
    ASSERT_GT(boats, 0);
    ASSERT_GT(sheep, 0);
    expect_per_cell_picture(world, speckle, colours, seed);
  }
}

// The draws that matter are rare (a 1 in 5001, a rejection in about 7 million), so a real world
// may hold none where the stream drawn ahead turns a block. Here one is placed at each such
// edge: a boat or a sheep starting, or a draw rejected and taken again, in a world of that one
// band whose rows (33 cells) end elsewhere.
TEST(AddColor, RareDrawsAtTheEdgesOfTheDrawsAheadGiveThePerCellPicture) {
  const auto gives_one = [](std::uint32_t value, int top) {
    return (std::uint64_t{value} * (static_cast<std::uint32_t>(top) + 1u)) >> 32 == 1;
  };
  const auto rejected = [](std::uint32_t value, int top) {
    const auto range = static_cast<std::uint32_t>(top) + 1u;
    return value * range < (std::uint32_t{0} - range) % range;
  };
  const struct {
    const char* what;
    double height;
    int top;
    bool (*wanted)(std::uint32_t, int);
  } cases[] = {
      {"boat", -0.5, boat_draw_top, +gives_one},
      {"ocean draw rejected", -0.5, boat_draw_top, +rejected},
      {"sheep", 0.1, sheep_draw_top, +gives_one},
      {"mainland draw rejected", 0.1, sheep_draw_top, +rejected},
  };
  heightfield world = make_grid<double>(33, 33, "test world");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(world.cells.get(), world.cells.get() + 33 * 33, c.height);
    // The first such draw of a fixed stream after its first few blocks: draw `at`.
    const random_source stream{0x0123456789abcdefu};
    random_source search = stream;
    search.skip(2000);
    std::uint64_t at = 2000;
    while (!c.wanted(search.next32(), c.top)) ++at;
    for (const std::uint64_t cell : {0u, 1u, 511u, 512u, 513u, 514u, 1024u, 1025u, 1026u}) {
      SCOPED_TRACE(testing::Message() << "at cell " << cell);
      random_source seed = stream;
      seed.skip(at - cell);
      expect_per_cell_picture(world, "regular speckle", {lava_palette, regular_colours.lowland},
                              seed);
    }
  }
}

}  // namespace
