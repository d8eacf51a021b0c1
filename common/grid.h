#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/memory.h"

// Zero-filled memory for a grid, or nullptr; release with the same byte count. Fresh pages from
// the system are zero already, so the zeros cost no pass over the memory. Large blocks ask for
// huge pages where the system has them: first-touch page faults otherwise cost more than the
// noise itself.
void* allocate_grid_memory(std::size_t bytes);
void release_grid_memory(void* cells, std::size_t bytes);

// What a grid of `bytes` really takes from the system: large grids are mapped in whole huge
// pages.
std::uint64_t grid_memory_footprint(std::uint64_t bytes);

// What the run takes beside its grids, from a grid's admission until the next one or the end:
// the noise's per-column tables, the compressor's state and buffers (about 1 MiB), the picture
// file's buffers, and a margin. The program's own resident size is already in the figures
// (the container's use and the available memory count it).
constexpr std::uint64_t working_memory = std::uint64_t{8} << 20;

struct grid_memory_deleter {
  std::size_t bytes = 0;
  void operator()(void* cells) const { release_grid_memory(cells, bytes); }
};

// A dense row-major grid: cell [row][column] starts at cells[(row * columns + column) * channels].
// Made by make_grid, every cell starts at zero.
template <typename T, std::size_t channels = 1>
struct grid {
  std::size_t rows = 0, columns = 0;
  std::unique_ptr<T[], grid_memory_deleter> cells;

  T* row(std::size_t i) { return cells.get() + i * columns * channels; }
  const T* row(std::size_t i) const { return cells.get() + i * columns * channels; }
};

using heightfield = grid<double>;          // heights, one per cell
using colorimage = grid<std::uint8_t, 3>;  // red, green, blue per cell

// Allocates a side x side grid. A size that is negative, overflows, or does not fit in the
// memory the system can give now (with the run's working memory beside it) throws
// std::runtime_error naming `what`. `held` is the bytes of the grids the run already holds.
template <typename T, std::size_t channels = 1>
grid<T, channels> make_grid(long long side, const char* what, std::size_t held = 0) {
  const auto fail = [&](const char* reason) {
    // Replies beyond the range of long long arrive saturated: do not quote the bound as theirs.
    const bool saturated = side == std::numeric_limits<long long>::max() ||
                           side == std::numeric_limits<long long>::min();
    throw std::runtime_error(std::string("cannot create the ") + what + " for a size of " +
                             (saturated ? std::string("that magnitude") : std::to_string(side)) +
                             ": " + reason);
  };
  if (side < 0) fail("the size is negative");
  const auto n = static_cast<unsigned long long>(side);
  constexpr auto max_elements = static_cast<unsigned long long>(PTRDIFF_MAX) / sizeof(T) / channels;
  if (n != 0 && n > max_elements / n) fail("not enough memory");
  const auto bytes = static_cast<std::size_t>(n * n * channels * sizeof(T));
  if (!grid_fits(grid_memory_footprint(bytes) + working_memory, grid_memory_footprint(held),
                 read_memory_figures()))
    fail("not enough memory");
  grid<T, channels> g;
  g.rows = g.columns = static_cast<std::size_t>(n);
  g.cells = {static_cast<T*>(allocate_grid_memory(bytes)), grid_memory_deleter{bytes}};
  if (g.cells == nullptr && bytes != 0) fail("not enough memory");
  return g;
}
