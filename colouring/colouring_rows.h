#pragma once

// The colouring pass's loop over rows (colouring.h says what it does). Internal to colouring/.

#include <bit>
#include <cstddef>
#include <cstdint>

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

// Colours every row of `world` into `color_world`, the counters and `local` carried on from
// the rows before. `local` must be the caller's own object, not reached through memory that the
// colour bytes' stores might alias: else each draw would go through memory.
template <typename Draws>
void colour_rows(const heightfield& world, colorimage& color_world, const channel_ranges& lowland,
                 const band_colors& plain, const palette& colors, std::uint8_t* bands,
                 int& boatadd_carried, int& addsheep_carried, Draws& local) {
  int boatadd = boatadd_carried;
  int addsheep = addsheep_carried;
  for (std::size_t i = 0; i < world.rows; ++i) {
    std::uint8_t* __restrict out = color_world.row(i);
    paint_bands(world.row(i), world.columns, plain, bands, out);
    // Only the bands with draws are left, in raster order, run by run: a run of one band is a
    // tight loop of its own, so only a run's end (every 15 cells or so) costs a mispredicted
    // branch, not every cell's band. A boat or a sheep, rare, is the only reason to write over
    // the band's colour.
    std::size_t j = 0;
    // A run of ocean or mainland: one draw a cell, even mid-boat or mid-sheep so that later
    // draws stay in raster order; decoration_start, or a decoration under way, paints over the
    // plain colour. With none under way, skip_unmarked passes over draws that cannot matter
    // (draws_ahead.h): those cells keep their plain colour.
    const auto decorated_run = [&](int top, rare_mark mark, int& counter,
                                   rgb (*decoration)(int&, int, rgb), rgb plain_colour) {
      const std::size_t end = run_end(bands, j);
      while (j < end) {
        if (counter == 0) {
          j += local.skip_unmarked(mark, end - j);
          if (j == end) break;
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
          j = run_end(bands, j);
          break;
      }
    }
  }
  boatadd_carried = boatadd;
  addsheep_carried = addsheep;
}

}  // namespace colouring_detail
