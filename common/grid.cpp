// Grids on every system: the C library's zeroed memory.

#include "common/grid.h"

#include <cstdlib>

// calloc hands large blocks out as fresh, already zero pages without writing them.
void* allocate_grid_memory(std::size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }

void release_grid_memory(void* cells, std::size_t) { std::free(cells); }
