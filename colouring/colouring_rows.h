#pragma once

// The colouring pass's loop over rows (colouring.h says what it does). Internal to colouring/.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// The pass's memory for a row: its bands, and its chunks' bits (paint_bands).
struct row_scratch {
  std::uint8_t* bands;
  chunk_bands* chunks;
};

// The exact way, one draw after another: cells `from` to `to` of a row whose bands are in
// `bands` and colours, plain, in `out`. Only the bands with draws are left, run by run: a run of
// one band is a tight loop of its own, so only a run's end costs a mispredicted branch. A boat
// or a sheep, rare, is the only reason to write over the band's colour.
template <typename Draws>
void colour_cells_exactly(const std::uint8_t* bands, std::uint8_t* __restrict out, std::size_t from,
                          std::size_t to, const channel_ranges& lowland, const palette& colors,
                          int& boatadd, int& addsheep, Draws& local) {
  std::size_t j = from;
  // A run of ocean or mainland: one draw a cell, even mid-boat or mid-sheep so that later
  // draws stay in raster order; decoration_start, or a decoration under way, paints over the
  // plain colour. With none under way, skip_unmarked passes over draws that cannot matter
  // (draws_ahead.h): those cells keep their plain colour.
  const auto decorated_run = [&](int top, rare_mark mark, int& counter,
                                 rgb (*decoration)(int&, int, rgb), rgb plain_colour) {
    const std::size_t end = std::min(run_end(bands, j), to);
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
  while (j < to) {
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
        } while (++j < to && bands[j] == lowland_band);
        break;
      case mainland_band:
        decorated_run(sheep_draw_top, rare_sheep_draw, addsheep, mainland_cell, colors.mainland);
        break;
      default:
        j = std::min(run_end(bands, j), to);
        break;
    }
  }
}

// Whether one of the chunk's cells of `band` (its bits) takes a draw with `mark`: a boat or a
// sheep may start there (or that draw be rejected), so the chunk goes the exact way.
inline bool marked_draw_in(draws_ahead& local, rare_mark mark, std::uint64_t band,
                           const chunk_bands& chunk, std::size_t draws) {
  const std::uint64_t one_draw = chunk.ocean | chunk.mainland;
  for (std::size_t k = local.first_marked(mark, 0); k < draws;
       k = local.first_marked(mark, k + 1)) {
    // The cell whose draws hold draw k: the last whose first draw is at most k.
    std::size_t cell = 0;
    for (std::size_t step = chunk_cells / 2; step != 0; step /= 2)
      if (first_draw_of(chunk.lowland, one_draw, cell + step) <= k) cell += step;
    if ((band >> cell & 1) != 0) return true;
  }
  return false;
}

// A chunk the fast way (draws_ahead.h): the lowland's colours run by run in lanes, the ocean
// and mainland left plain, the chunk's draws passed over at once. False, with the stream where
// it was, where something rare falls in the chunk: it must then go the exact way.
inline bool colour_chunk_at_once(const chunk_bands& chunk, std::uint8_t* __restrict out,
                                 bool lowland_in_lanes, int boatadd, int addsheep,
                                 draws_ahead& local) {
  // The tests on the chunk's bands taken whole, not one branch each: which bands a chunk holds
  // changes from chunk to chunk, past foreseeing.
  const bool ocean = chunk.ocean != 0, mainland = chunk.mainland != 0, lowland = chunk.lowland != 0;
  if ((ocean & (boatadd != 0)) | (mainland & (addsheep != 0)) | (lowland & !lowland_in_lanes))
    return false;
  const std::uint64_t one_draw = chunk.ocean | chunk.mainland;
  const auto draws = static_cast<std::size_t>(chunk.draws);
  const std::uint32_t* values = local.values_ahead(draws);
  const bool boat_mark = ocean & (local.first_marked(rare_boat_draw, 0) < draws);
  const bool sheep_mark = mainland & (local.first_marked(rare_sheep_draw, 0) < draws);
  if ((boat_mark | sheep_mark) &&
      ((boat_mark && marked_draw_in(local, rare_boat_draw, chunk.ocean, chunk, draws)) ||
       (sheep_mark && marked_draw_in(local, rare_sheep_draw, chunk.mainland, chunk, draws))))
    return false;
  if (chunk.lowland != 0 &&
      colour_lowland_runs(chunk.lowland, one_draw, values, local.lowland(), out))
    return false;
  local.advance(draws);
  return true;
}

// Colours every row of `world` into `color_world`, the counters and `local` carried on from
// the rows before. `local` must be the caller's own object, not reached through memory that the
// colour bytes' stores might alias: else each draw would go through memory. The program's stream
// takes each row a chunk at a time, the fast way where it can (draws_ahead.h); any other source of
// draws takes every cell the exact way.
template <typename Draws>
void colour_rows(const heightfield& world, colorimage& color_world, const channel_ranges& lowland,
                 bool lowland_in_lanes, const band_colors& plain, const palette& colors,
                 const row_scratch& scratch, int& boatadd_carried, int& addsheep_carried,
                 Draws& local) {
  int boatadd = boatadd_carried;
  int addsheep = addsheep_carried;
  const std::size_t columns = world.columns;
  const std::size_t chunks = (columns + chunk_cells - 1) / chunk_cells;
  for (std::size_t i = 0; i < world.rows; ++i) {
    std::uint8_t* __restrict out = color_world.row(i);
    paint_bands(world.row(i), columns, plain, scratch.bands, out, scratch.chunks);
    if constexpr (std::is_same_v<Draws, draws_ahead>) {
      for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t from = c * chunk_cells;
        if (!colour_chunk_at_once(scratch.chunks[c], out + 3 * from, lowland_in_lanes, boatadd,
                                  addsheep, local))
          colour_cells_exactly(scratch.bands, out, from, std::min(from + chunk_cells, columns),
                               lowland, colors, boatadd, addsheep, local);
      }
    } else {
      colour_cells_exactly(scratch.bands, out, 0, columns, lowland, colors, boatadd, addsheep,
                           local);
    }
  }
  boatadd_carried = boatadd;
  addsheep_carried = addsheep;
}

}  // namespace colouring_detail
