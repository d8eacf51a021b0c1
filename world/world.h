#pragma once

// The world made a band of rows at a time, from the noise to the picture: a band's heights, then
// its colours, then the band handed on (to the picture's compressor), before the next band. No
// whole grid exists: what a run holds is a band of heights and one of colours, the noise's
// tables and the compressor's state, whatever the size of the world.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "colouring/colouring.h"
#include "common/grid.h"
#include "common/memory.h"
#include "picture/private_file.h"
#include "terrain/settings.h"
#include "terrain/terrain.h"

// Rows per band: a multiple of the noise kernel's rows per pass, chosen by measurement (the
// development notes give the figures).
inline constexpr std::size_t band_rows = 32;

// What the bands, the noise's tables and the colouring pass hold for a world of `worldsize`.
std::uint64_t world_memory(std::uint64_t worldsize, std::uint64_t rows_per_band = band_rows);

// The most a world's picture takes, as measured over the world types with a margin.
std::uint64_t picture_bytes_bound(std::uint64_t worldsize);

// Where a world of `worldsize` cannot end well, refused before any computing by
// std::runtime_error, one line naming the reason and the figure. world_side: a negative size, a
// side larger than a picture may have; else the side. admit_world: a run whose bands and tables
// (and, in a folder in memory, picture) do not fit in `memory`, a picture that will not fit in
// the free space of its folder.
std::size_t world_side(long long worldsize);
void admit_world(std::size_t side, const folder_room& folder, const memory_figures& memory);

// Makes the world of `worldsize` band by band (`rows_per_band` rows each, the last band the
// rest), handing each band's colours to `take_rows(const colorimage&)`, and leaves `draw` after
// the colouring pass's draws.
template <typename Draw, typename TakeRows>
void make_world(std::size_t worldsize, std::string_view worldtype, const palette& colors,
                Draw& draw, TakeRows&& take_rows, std::size_t rows_per_band = band_rows) {
  world_bands world = start_world(worldsize, settings::scale, settings::noise);
  const std::size_t band_height = std::min(rows_per_band, worldsize);
  heightfield heights = make_grid<double>(band_height, worldsize, "band of heights");
  colorimage color_world = make_grid<std::uint8_t, 3>(band_height, worldsize, "band of colours");
  colouring_pass<Draw> pass = start_color(worldtype, colors, draw, worldsize);
  for (std::size_t first = 0; first < worldsize; first += rows_per_band) {
    heights.rows = color_world.rows = std::min(rows_per_band, worldsize - first);
    build_world_rows(world, first, heights);
    add_color(pass, heights, color_world);
    take_rows(static_cast<const colorimage&>(color_world));
  }
  draw = end_color(pass);
}
