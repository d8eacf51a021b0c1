// Takes fresh memory for the grids of a world as the program does (the same allocation, so the
// same huge pages), writes one byte in every 4 KiB of it, and ends: its system time is what the
// machine spends backing that much fresh memory, which bench/whole_runs.sh sets beside the
// program's own system time.
//   fresh_memory SIDE

#include <cstdio>
#include <cstdlib>

#include "common/grid.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fresh_memory SIDE\n");
    return 2;
  }
  const auto side = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  const std::size_t sizes[] = {side * side * sizeof(double), side * side * 3};  // heights, colours
  for (const std::size_t bytes : sizes) {
    auto* cells = static_cast<volatile unsigned char*>(allocate_grid_memory(bytes));
    if (cells == nullptr) {
      std::fprintf(stderr, "fresh_memory: cannot allocate %zu bytes\n", bytes);
      return 1;
    }
    // Kept to the end, as the program keeps its height field while it colours.
    for (std::size_t k = 0; k < bytes; k += 4096) cells[k] = 1;
  }
  return 0;
}
