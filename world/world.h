#pragma once

// The world made a band of rows at a time, from the noise to the picture: a band's heights, then
// its colours, then the band handed on (to the picture's compressor), before the next band. No
// whole grid exists: what a run holds is a band of heights and one of colours, the noise's
// tables and the compressor's state, whatever the size of the world.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "colouring/colouring.h"
#include "common/alongside.h"
#include "common/grid.h"
#include "common/memory.h"
#include "common/world_side.h"
#include "noise/noise.h"
#include "terrain/settings.h"

// Rows per band: a multiple of the noise kernel's rows per pass, chosen by measurement (the
// development notes give the figures).
inline constexpr std::size_t band_rows = 24;

// What making a world holds from its first row to its last: the noise's tables, a band of
// heights and two of colours (one coloured while the other is taken), and the colouring pass,
// each with its memory taken from the system (every page written once), so that a container
// counts it before the first row is made: what admission counted is the run's from then on.
// The heights are the noise at the program's terrain settings: cell (i, j) is
// fbm(i / scale, j / scale), the row index feeding the first coordinate.
template <typename Draw>
struct world_making {
  std::size_t side = 0, rows_per_band = band_rows;
  fbm_band_maker noise;
  heightfield heights;
  colorimage colour_bands[2];
  colouring_pass<Draw> pass;
};

// All that a world of `side` in `colours` will hold, made and taken, drawing from `draw` on;
// throws std::runtime_error naming what the system could not give.
template <typename Draw>
world_making<Draw> start_world_making(world_side side, const world_colours& colours,
                                      const Draw& draw, std::size_t rows_per_band = band_rows) {
  const std::size_t n = side.cells(), band_height = std::min(rows_per_band, n);
  world_making<Draw> making{n,
                            rows_per_band,
                            start_fbm_bands(n, n, settings::scale, settings::noise),
                            make_grid<double>(band_height, n, "band of heights"),
                            {make_grid<std::uint8_t, 3>(band_height, n, "band of colours"),
                             make_grid<std::uint8_t, 3>(band_height, n, "band of colours")},
                            start_color(colours, draw, n)};
  // The tables and the pass's vectors are written as they are made; the bands are fresh pages.
  take_pages(making.heights.cells.get(), making.heights.cells.get_deleter().bytes);
  for (colorimage& band : making.colour_bands)
    take_pages(band.cells.get(), band.cells.get_deleter().bytes);
  return making;
}

// Makes the world band by band (`rows_per_band` rows each, the last band the rest), handing
// each band's colours to `take_rows(const colorimage&)`, and leaves `draw` after the colouring
// pass's draws. A band's colours are taken on a thread of their own while this thread makes
// the next band's heights and colours into the other band of colours:
//
//   this thread   heights 0 | colour 0 into A | heights 1 | colour 1 into B | heights 2 | ...
//   alongside                                 | take A ......... |          | take B .....
//
// The heights stay in this processor's caches from the noise to the colouring, the
// compressor's state in the other's, and only the colours (3 bytes a cell) go across.
template <typename Draw, typename TakeRows>
void make_world(world_making<Draw>& making, Draw& draw, TakeRows&& take_rows) {
  const std::size_t side = making.side, rows_per_band = making.rows_per_band;
  heightfield& heights = making.heights;
  // A world of one band has nothing to do alongside.
  alongside taking(side > rows_per_band);
  std::size_t band = 0;
  for (std::size_t first = 0; first < side; first += rows_per_band, band ^= 1) {
    heights.rows = std::min(rows_per_band, side - first);
    fill_fbm_band(*making.noise, first, heights);
    colorimage& colours = making.colour_bands[band];
    colours.rows = heights.rows;
    add_color(making.pass, heights, colours);
    // The band before this one's, taken alongside meanwhile, must be done before the next is
    // coloured over it, and before this one is taken.
    taking.finish();
    taking.start([&take_rows, &colours] { take_rows(std::as_const(colours)); });
  }
  taking.finish();
  draw = end_color(making.pass);
}

// The two at once: the world of `side` made band by band from `draw` on.
template <typename Draw, typename TakeRows>
void make_world(world_side side, const world_colours& colours, Draw& draw, TakeRows&& take_rows,
                std::size_t rows_per_band = band_rows) {
  world_making<Draw> making = start_world_making(side, colours, draw, rows_per_band);
  make_world(making, draw, std::forward<TakeRows>(take_rows));
}
