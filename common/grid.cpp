/*
 * Admits a grid by its mapped footprint, so huge-page rounding counts too.
 */
#include "common/grid.h"

bool grid_admitted(std::uint64_t bytes, std::uint64_t working, std::uint64_t held,
                   const memory_figures& memory) {
  return grid_fits(grid_memory_footprint(bytes) + working, held, memory);
}
