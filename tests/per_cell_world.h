#pragma once

// The height field and its colours by their definitions, one cell at a time: the yardstick that
// tests, benchmarks and the straightforward program hold the fast field and the colouring pass
// to.

#include "colouring/colouring.h"
#include "noise/noise.h"

inline void fill_world_per_cell(heightfield& world, double scale, const fbm_settings& settings) {
  for (std::size_t i = 0; i < world.rows; ++i)
    for (std::size_t j = 0; j < world.columns; ++j)
      world.row(i)[j] =
          fbm(static_cast<double>(i) / scale, static_cast<double>(j) / scale, settings);
}

// The colouring pass as one loop over the cells, a band test and its draws at each, from `draw`
// on: what the pass in two halves, band by band, must give draw for draw.
template <typename Draw>
colorimage per_cell_colours(const heightfield& world, const world_colours& colours, Draw& draw) {
  colorimage image = make_grid<std::uint8_t, 3>(world.rows, world.columns, "reference");
  const palette& colors = colours.colors;
  const channel_ranges& lowland = colours.lowland;
  int boatadd = 0, addsheep = 0;
  for (std::size_t k = 0; k < world.rows * world.columns; ++k) {
    const double h = world.cells[k];
    rgb c;
    if (h < -0.05) {
      c = ocean_cell(boatadd, draw(0, boat_draw_top), colors.ocean);
    } else if (h < 0.0) {
      c = colors.shore;
    } else if (h < 0.05) {
      c.r = static_cast<std::uint8_t>(draw(lowland.low[0], lowland.high[0]));
      c.g = static_cast<std::uint8_t>(draw(lowland.low[1], lowland.high[1]));
      c.b = static_cast<std::uint8_t>(draw(lowland.low[2], lowland.high[2]));
    } else if (h < 0.25) {
      c = mainland_cell(addsheep, draw(0, sheep_draw_top), colors.mainland);
    } else if (h < 0.3) {
      c = colors.mountain;
    } else if (h < 1.0) {
      c = colors.top;
    }
    paint_cell(image.cells.get() + 3 * k, c);
  }
  return image;
}
