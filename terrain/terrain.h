#pragma once

#include "common/grid.h"
#include "noise/noise.h"

// worldsize x worldsize heights, [row][column]: cell (i, j) is fbm(i / scale, j / scale), so the
// row index feeds the first noise coordinate. Throws std::runtime_error for a negative size or
// one that does not fit in memory, before any sample is taken.
heightfield build_world(long long worldsize, double scale, const fbm_settings& settings);

// The same field by its definition, one fbm call per cell, into a grid the caller made: the
// yardstick that tests and benchmarks hold build_world to.
void fill_world_per_cell(heightfield& world, double scale, const fbm_settings& settings);
