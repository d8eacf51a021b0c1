#pragma once

// The height field by its definition, one octave sum per cell: the yardstick that tests,
// benchmarks and the straightforward program hold the fast field to.

#include "noise/noise.h"

inline void fill_world_per_cell(heightfield& world, double scale, const fbm_settings& settings) {
  for (std::size_t i = 0; i < world.rows; ++i)
    for (std::size_t j = 0; j < world.columns; ++j)
      world.row(i)[j] =
          fbm(static_cast<double>(i) / scale, static_cast<double>(j) / scale, settings);
}
