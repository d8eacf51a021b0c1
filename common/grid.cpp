#include "common/grid.h"

namespace {

// See working_memory in grid.h.
constexpr std::uint64_t working_bytes_per_side = 160;
constexpr std::uint64_t working_bytes_fixed = std::uint64_t{8} << 20;

}  // namespace

std::uint64_t working_memory(std::uint64_t side) {
  return working_bytes_fixed + working_bytes_per_side * side;
}

bool grid_admitted(std::uint64_t bytes, std::uint64_t side, std::uint64_t held,
                   const memory_figures& memory) {
  return grid_fits(grid_memory_footprint(bytes) + working_memory(side), held, memory);
}
