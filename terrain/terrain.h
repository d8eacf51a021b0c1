#pragma once

#include "common/grid.h"
#include "noise/noise.h"

// worldsize x worldsize heights, [row][column]: cell (i, j) is fbm(i / scale, j / scale), so the
// row index feeds the first noise coordinate. Throws std::runtime_error for a negative size or
// one that does not fit in memory, before any sample is taken.
heightfield build_world(long long worldsize, double scale, const fbm_settings& settings);
