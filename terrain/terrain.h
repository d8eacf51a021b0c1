#pragma once

#include <cstddef>
#include <cstdint>

#include "common/grid.h"
#include "noise/noise.h"

// The height field of a worldsize x worldsize world: cell (i, j) is fbm(i / scale, j / scale),
// so the row index feeds the first noise coordinate. Made a band of rows at a time, in any
// order, each band the same bits as the whole field's rows.
struct world_bands {
  std::size_t worldsize = 0;
  fbm_band_maker noise;
};
world_bands start_world(std::size_t worldsize, double scale, const fbm_settings& settings);

// Fills band row r with world row first_row + r, for every row of `band` (worldsize columns).
void build_world_rows(world_bands& world, std::size_t first_row, heightfield& band);

// What start_world holds beside the bands, at most: the noise's tables for the side.
std::uint64_t world_tables_bytes(std::uint64_t worldsize, double scale,
                                 const fbm_settings& settings);

// The whole field at once, for tests and benchmarks. Throws std::runtime_error for a negative
// size or one that does not fit in memory, before any sample is taken.
heightfield build_world(long long worldsize, double scale, const fbm_settings& settings);
