#pragma once

// The colouring pass: every cell coloured by its height band, in raster order, a band of rows
// at a time or the whole world at once:
//   h < -0.05 ocean (or boat), < 0 shore, < 0.05 speckled lowland, < 0.25 mainland (or sheep),
//   < 0.3 mountain, < 1.0 top; 1.0 and above, and NaN, stay black.
// Draws, from `draw(a, b)` (uniform in [a, b]): three per lowland cell, one per ocean and one per
// mainland cell, none for the other bands (an ocean or mainland draw that cannot matter is
// passed over, not drawn: draws_ahead.h). A template so that tests can script the draws.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "colouring/colouring_rows.h"
#include "colouring/palettes.h"
#include "common/grid.h"

// What the pass carries from one band of rows to the next: the boat and sheep counters and
// the draws, so that the bands together are the whole world's pass, draw for draw.
template <typename Draw>
struct colouring_pass {
  channel_ranges lowland;
  bool lowland_in_lanes;  // its ranges are bytes', so its draws can be taken in lanes
  band_colors plain;
  palette colors;
  // A row's bands in whole chunks, and eight entries after them, that are no band; the chunks'
  // bits (colouring_rows.h).
  std::vector<std::uint8_t> bands;
  std::vector<chunk_bands> chunks;
  int boatadd = 0;
  int addsheep = 0;
  decltype(drawing(std::declval<const Draw&>(), lowland_bounds{})) draws;
};

// The lowland's ranges as the draws in lanes take them, if each is a byte's (every world
// type's are).
inline bool lowland_in_bytes(const channel_ranges& lowland) {
  for (int c = 0; c < 3; ++c)
    if (lowland.low[c] < 0 || lowland.high[c] < lowland.low[c] || lowland.high[c] > 255)
      return false;
  return true;
}
inline lowland_bounds bounds_of(const channel_ranges& lowland) {
  if (!lowland_in_bytes(lowland)) return {{0, 0, 0}, {256, 256, 256}};
  lowland_bounds bounds{};
  for (int c = 0; c < 3; ++c) {
    bounds.low[c] = static_cast<std::uint32_t>(lowland.low[c]);
    bounds.range[c] = static_cast<std::uint32_t>(lowland.high[c] - lowland.low[c]) + 1u;
  }
  return bounds;
}

// A pass over rows of `columns` cells in `colours`, drawing from `draw` on.
template <typename Draw>
colouring_pass<Draw> start_color(const world_colours& colours, const Draw& draw,
                                 std::size_t columns) {
  const std::size_t chunks = (columns + chunk_cells - 1) / chunk_cells;
  return {colours.lowland,
          lowland_in_bytes(colours.lowland),
          colors_of_bands(colours.colors),
          colours.colors,
          std::vector<std::uint8_t>(chunks * chunk_cells + 8, band_codes),
          std::vector<chunk_bands>(chunks),
          0,
          0,
          drawing(draw, bounds_of(colours.lowland))};
}

// Colours the rows of `world` (the next rows of the world in raster order) into the same rows
// of `color_world`.
template <typename Draw>
void add_color(colouring_pass<Draw>& pass, const heightfield& world, colorimage& color_world) {
  // Drawn from a copy of its own, handed back at the end (see colour_rows).
  auto local = pass.draws;
  colouring_detail::colour_rows(world, color_world, pass.lowland, pass.lowland_in_lanes, pass.plain,
                                pass.colors, {pass.bands.data(), pass.chunks.data()}, pass.boatadd,
                                pass.addsheep, local);
  pass.draws = local;
}

// The source after the pass's draws.
template <typename Draw>
Draw end_color(const colouring_pass<Draw>& pass) {
  return pass.draws.rest();
}

// The whole world at once, `draw` left after its draws: for tests and benchmarks.
template <typename Draw>
colorimage add_color(const heightfield& world, const world_colours& colours, Draw& draw) {
  colorimage color_world = make_grid<std::uint8_t, 3>(world.rows, world.columns, "colour image");
  colouring_pass<Draw> pass = start_color(colours, draw, world.columns);
  add_color(pass, world, color_world);
  draw = end_color(pass);
  return color_world;
}
