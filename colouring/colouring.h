#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "colouring/bands.h"
#include "colouring/boats.h"
#include "colouring/draws_ahead.h"
#include "colouring/eight_bytes.h"
#include "colouring/palettes.h"
#include "common/grid.h"

// A cell is red, green, blue bytes.
inline void paint_cell(std::uint8_t* cell, rgb c) {
  cell[0] = c.r;
  cell[1] = c.g;
  cell[2] = c.b;
}

// Colours every cell of `world` by its height band, in raster order:
//   h < -0.05 ocean (or boat), < 0 shore, < 0.05 speckled lowland, < 0.25 mainland (or sheep),
//   < 0.3 mountain, < 1.0 top; 1.0 and above, and NaN, stay black.
// Draws, from `draw(a, b)` (uniform in [a, b]): three per lowland cell, one per ocean and one per
// mainland cell, none for the other bands. A template so that tests can script the draws.
template <typename Draw>
colorimage add_color(const heightfield& world, std::string_view worldtype, const palette& colors,
                     Draw& draw);

namespace colouring_detail {

// Where the run of one band that holds cell j ends, eight bands a step: `bands` ends in at
// least eight entries that are no band (band_codes), so every run ends inside it.
inline std::size_t run_end(const std::uint8_t* bands, std::size_t j) {
  const std::uint64_t same = eight_times(bands[j]);
  for (;; j += 8) {
    const std::uint64_t differ = eight_bytes_at(bands + j) ^ same;
    if (differ != 0) return j + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
  }
}

template <typename Draw>
colorimage colour_rows(const heightfield& world, std::string_view worldtype, const palette& colors,
                       Draw& local) {
  // Beside it, the compressor's state and buffers, about 1 MiB, and a margin.
  colorimage color_world = make_grid<std::uint8_t, 3>(
      static_cast<long long>(world.rows), "colour image", std::uint64_t{8} << 20, footprint(world));
  const channel_ranges lowland = lowland_ranges(worldtype);
  const band_colors plain = colors_of_bands(colors);
  // Eight more than the row, never a band, so that every run ends at the row's end.
  std::vector<std::uint8_t> bands(world.columns + 8, band_codes);
  int boatadd = 0;
  int addsheep = 0;
  for (std::size_t i = 0; i < world.rows; ++i) {
    std::uint8_t* __restrict out = color_world.row(i);
    paint_bands(world.row(i), world.columns, plain, bands.data(), out);
    // Only the bands with draws are left, in raster order, run by run: a run of one band is a
    // tight loop of its own, so only a run's end (every 15 cells or so) costs a mispredicted
    // branch, not every cell's band. A boat or a sheep, rare, is the only reason to write over
    // the band's colour.
    std::size_t j = 0;
    // A run of ocean or mainland: one draw a cell, even mid-boat or mid-sheep so that later
    // draws stay in raster order; decoration_start, or a decoration under way, paints over the
    // plain colour.
    // With no decoration under way, a stream drawn ahead passes over the draws it knows give
    // no 1 (and are not rejected): those cells keep their plain colour.
    const auto decorated_run = [&](int top, rare_mark mark, int& counter,
                                   rgb (*decoration)(int&, int, rgb), rgb plain_colour) {
      const std::size_t end = run_end(bands.data(), j);
      while (j < end) {
        if constexpr (requires { local.skip_unmarked(mark, end); }) {
          if (counter == 0) {
            j += local.skip_unmarked(mark, end - j);
            if (j == end) break;
          }
        }
        const int r = local(0, top);
        if (r == decoration_start || counter != 0)
          paint_cell(out + 3 * j, decoration(counter, r, plain_colour));
        ++j;
      }
    };
    while (j < world.columns) {
      switch (bands[j]) {
        case ocean_band:
          decorated_run(boat_draw_top, rare_boat_draw, boatadd, ocean_cell, colors.ocean);
          break;
        case lowland_band:
          do {
            std::uint8_t* cell = out + 3 * j;
            cell[0] = static_cast<std::uint8_t>(local(lowland.low[0], lowland.high[0]));
            cell[1] = static_cast<std::uint8_t>(local(lowland.low[1], lowland.high[1]));
            cell[2] = static_cast<std::uint8_t>(local(lowland.low[2], lowland.high[2]));
          } while (bands[++j] == lowland_band);
          break;
        case mainland_band:
          decorated_run(sheep_draw_top, rare_sheep_draw, addsheep, mainland_cell, colors.mainland);
          break;
        default:
          j = run_end(bands.data(), j);
          break;
      }
    }
  }
  return color_world;
}

}  // namespace colouring_detail

template <typename Draw>
colorimage add_color(const heightfield& world, std::string_view worldtype, const palette& colors,
                     Draw& draw) {
  // The program's own stream is drawn ahead, and most ocean and mainland draws passed over;
  // any other source (the tests' scripted draws) gives its draws one by one.
  if constexpr (std::is_same_v<Draw, random_source>) {
    draws_ahead ahead(draw);
    colorimage image = colouring_detail::colour_rows(world, worldtype, colors, ahead);
    draw = ahead.rest();
    return image;
  } else {
    // Drawn from a local copy, written back at the end: the colour bytes' stores may alias
    // anything, so a generator reached through a reference would go through memory each draw.
    Draw local = draw;
    colorimage image = colouring_detail::colour_rows(world, worldtype, colors, local);
    draw = local;
    return image;
  }
}
