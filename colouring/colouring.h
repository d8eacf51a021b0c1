#pragma once

#include <string_view>

#include "colouring/boats.h"
#include "colouring/palettes.h"
#include "common/grid.h"

// Colours every cell of `world` by its height band, in raster order:
//   h < -0.05 ocean (or boat), < 0 shore, < 0.05 speckled lowland, < 0.25 mainland (or sheep),
//   < 0.3 mountain, < 1.0 top; 1.0 and above, and NaN, stay black.
// Draws, from `draw(a, b)` (uniform in [a, b]): three per lowland cell, one per ocean and one per
// mainland cell, none for the other bands. A template so that tests can script the draws.
template <typename Draw>
colorimage add_color(const heightfield& world, std::string_view worldtype, const palette& colors,
                     Draw& draw) {
  colorimage color_world = make_grid<std::uint8_t, 3>(static_cast<long long>(world.rows),
                                                      "colour image", footprint(world));
  const channel_ranges lowland = lowland_ranges(worldtype);
  // Drawn from a local copy, written back at the end: the colour bytes' stores may alias
  // anything, so a generator reached through a reference would go through memory each draw.
  Draw local = draw;
  int boatadd = 0;
  int addsheep = 0;
  for (std::size_t i = 0; i < world.rows; ++i) {
    const double* heights = world.row(i);
    std::uint8_t* __restrict out = color_world.row(i);
    for (std::size_t j = 0; j < world.columns; ++j, out += 3) {
      const double h = heights[j];
      rgb c;  // black unless a band claims the cell
      if (h < -0.05) {
        // Draw on every ocean cell, even mid-boat, so later draws stay in raster order.
        c = ocean_cell(boatadd, local(0, 5000), colors.ocean);
      } else if (h < 0.0) {
        c = colors.shore;
      } else if (h < 0.05) {
        c.r = static_cast<std::uint8_t>(local(lowland.low[0], lowland.high[0]));
        c.g = static_cast<std::uint8_t>(local(lowland.low[1], lowland.high[1]));
        c.b = static_cast<std::uint8_t>(local(lowland.low[2], lowland.high[2]));
      } else if (h < 0.25) {
        c = mainland_cell(addsheep, local(0, 1000), colors.mainland);
      } else if (h < 0.3) {
        c = colors.mountain;
      } else if (h < 1.0) {
        c = colors.top;
      }
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
    }
  }
  draw = local;
  return color_world;
}
