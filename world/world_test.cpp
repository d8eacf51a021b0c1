// The world made band by band against the world by its definitions, whole: the per-cell field,
// coloured one cell at a time from the same draws.

#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "colouring/boats.h"
#include "common/random.h"
#include "noise/block_kernel.h"
#include "tests/per_cell_world.h"
#include "tests/simd_targets.h"

namespace {

// Draws that start a boat or a sheep every few cells (a 1 from 0 to 5000 or 1000 on every
// seventh draw), so that decorations under way cross every row's and band's end; the rest
// spread over their range. Its count of draws tells where a stream ends.
struct busy_draws {
  std::uint64_t taken = 0;
  int operator()(int a, int b) {
    ++taken;
    if (a == 0 && (b == boat_draw_top || b == sheep_draw_top) && taken % 7 == 0) return 1;
    return a + static_cast<int>(random_source::mix(taken) % static_cast<std::uint64_t>(b - a + 1));
  }
};

template <typename Draw>
colorimage banded_world(std::size_t side, std::size_t rows_per_band, const world_colours& colours,
                        Draw& draw) {
  colorimage whole = make_grid<std::uint8_t, 3>(side, side, "whole picture");
  std::size_t next = 0;
  make_world(
      world_side(static_cast<long long>(side)), colours, draw,
      [&](const colorimage& band) {
        ASSERT_EQ(side, band.columns);
        std::copy(band.row(0), band.row(0) + 3 * band.rows * side, whole.row(next));
        next += band.rows;
      },
      rows_per_band);
  EXPECT_EQ(side, next) << "rows handed on";
  return whole;
}

// The first differing cell as "row i, column j", or "" where the two are the same.
std::string first_difference(const colorimage& got, const colorimage& want) {
  for (std::size_t k = 0; k < 3 * want.rows * want.columns; ++k)
    if (got.cells[k] != want.cells[k])
      return "row " + std::to_string(k / 3 / want.columns) + ", column " +
             std::to_string(k / 3 % want.columns);
  return "";
}

// Sizes one short of, at and one past a band (the program's, and short ones cutting the noise
// kernel's passes) and a block of the noise's columns, with the program's stream (drawn ahead)
// and with scripted draws, on every SIMD target; a fixed type's lowland and the full range.
TEST(MakeWorld, EveryBandEdgeGivesThePerCellPictureDrawForDraw) {
  const std::size_t block = noise_detail::block_columns;
  const std::vector<std::size_t> sides = {
      1,         2,         band_rows - 1,     band_rows,    band_rows + 1,
      block - 1, block + 1, 2 * band_rows + 1, 3 * block + 1};
  const struct {
    const char* speckle;
    world_colours colours;
  } colourings[] = {{"regular speckle", {lava_palette, regular_colours.lowland}},
                    {"full-range speckle", {lava_palette, random_lowland}}};
  for (const auto& [name, target] : simd_targets()) {
    use_simd_target(target);
    for (const std::size_t side : sides) {
      heightfield field = make_grid<double>(side, side, "reference field");
      fill_world_per_cell(field, settings::scale, settings::noise);
      for (const std::size_t rows_per_band : {std::size_t{1}, std::size_t{5}, band_rows}) {
        for (const auto& [speckle, colours] : colourings) {
          SCOPED_TRACE(testing::Message() << name << ", side " << side << ", bands of "
                                          << rows_per_band << ", " << speckle);
          const random_source seed{0x9e3779b97f4a7c15u + side};
          random_source reference_stream = seed, stream = seed;
          const colorimage want = per_cell_colours(field, colours, reference_stream);
          EXPECT_EQ("", first_difference(banded_world(side, rows_per_band, colours, stream), want));
          EXPECT_TRUE(stream.state == reference_stream.state &&
                      stream.pending == reference_stream.pending)
              << "not the same draws";

          busy_draws reference_script, script;
          const colorimage busy = per_cell_colours(field, colours, reference_script);
          EXPECT_EQ("", first_difference(banded_world(side, rows_per_band, colours, script), busy));
          EXPECT_EQ(reference_script.taken, script.taken) << "not the same draws";
        }
      }
    }
  }
  use_simd_target(0);
}

// A band that cannot be taken (the picture's disk full) ends the making with that failure, its
// bands taken in order up to it and none after: the bands are taken alongside the making of the
// next, so the failure comes out a band later than it happened, but still comes out.
TEST(MakeWorld, ATakeThatFailsEndsTheMakingWithItsFailure) {
  const std::size_t side = 10 * band_rows + 3;
  for (const std::size_t failing : {std::size_t{0}, std::size_t{4}, std::size_t{10}}) {
    SCOPED_TRACE(failing);
    random_source draw{42};
    std::size_t taken = 0, next_row = 0;
    try {
      make_world(world_side(static_cast<long long>(side)), regular_colours, draw,
                 [&](const colorimage& band) {
                   EXPECT_EQ(taken * band_rows, next_row) << "bands taken out of order";
                   if (taken == failing) throw std::runtime_error("disk full");
                   ++taken;
                   next_row += band.rows;
                 });
      ADD_FAILURE() << "no failure came out";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("disk full", e.what());
    }
    EXPECT_EQ(failing, taken);
  }
}

}  // namespace
