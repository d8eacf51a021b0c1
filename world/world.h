#pragma once

// The world made a band of rows at a time, from the noise to the picture: a band's heights, then
// its colours, then the band handed on (to the picture's compressor), before the next band. No
// whole grid exists: what a run holds is a band of heights and one of colours, the noise's
// tables and the compressor's state, whatever the size of the world.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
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
inline constexpr std::size_t band_rows = 32;

// What making a world holds from its first row to its last: the noise's tables, a band of
// heights and one of colours, and the colouring pass, each with its memory taken from the
// system (every page written once), so that a container counts it before the first row is
// made: what admission counted is the run's from then on. The heights are the noise at the
// program's terrain settings: cell (i, j) is fbm(i / scale, j / scale), the row index feeding
// the first coordinate.
template <typename Draw>
struct world_making {
  std::size_t side = 0, rows_per_band = band_rows;
  fbm_band_maker noise;
  heightfield heights;
  colorimage color_world;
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
                            make_grid<std::uint8_t, 3>(band_height, n, "band of colours"),
                            start_color(colours, draw, n)};
  // The tables and the pass's vectors are written as they are made; the bands are fresh pages.
  take_pages(making.heights.cells.get(), making.heights.cells.get_deleter().bytes);
  take_pages(making.color_world.cells.get(), making.color_world.cells.get_deleter().bytes);
  return making;
}

// Makes the world band by band (`rows_per_band` rows each, the last band the rest), handing
// each band's colours to `take_rows(const colorimage&)`, and leaves `draw` after the colouring
// pass's draws. A band's colours are taken on a thread of their own while this thread makes
// the next band's heights, which need nothing of them:
//
//   this thread   heights 0 | colour 0 | heights 1 ...... | colour 1 | heights 2 ...... |
//   alongside                          | take 0 ......... |          | take 1 ......... |
//
// Each stage keeps its memory in one processor's caches (the heights, read by the colouring
// right after, and the compressor's state), and only the colours (3 bytes a cell) go across.
// Nothing is held twice: a run holds what it held with one thread.
template <typename Draw, typename TakeRows>
void make_world(world_making<Draw>& making, Draw& draw, TakeRows&& take_rows) {
  const std::size_t side = making.side, rows_per_band = making.rows_per_band;
  heightfield& heights = making.heights;
  colorimage& color_world = making.color_world;
  // A world of one band has nothing to do alongside.
  std::optional<alongside> taking;
  if (side > rows_per_band) taking.emplace();
  for (std::size_t first = 0; first < side; first += rows_per_band) {
    heights.rows = std::min(rows_per_band, side - first);
    fill_fbm_band(*making.noise, first, heights);
    // The band before must be taken before its colours are written over.
    if (taking) taking->finish();
    color_world.rows = heights.rows;
    add_color(making.pass, heights, color_world);
    if (taking)
      taking->start([&take_rows, &color_world] { take_rows(std::as_const(color_world)); });
    else
      take_rows(std::as_const(color_world));
  }
  if (taking) taking->finish();
  draw = end_color(making.pass);
}

// The two at once: the world of `side` made band by band from `draw` on.
template <typename Draw, typename TakeRows>
void make_world(world_side side, const world_colours& colours, Draw& draw, TakeRows&& take_rows,
                std::size_t rows_per_band = band_rows) {
  world_making<Draw> making = start_world_making(side, colours, draw, rows_per_band);
  make_world(making, draw, std::forward<TakeRows>(take_rows));
}
