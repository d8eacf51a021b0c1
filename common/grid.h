#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/memory.h"

// Zero-filled memory for a grid, or nullptr; release with the same byte count. Fresh pages from
// the system are zero already, so the zeros cost no pass over the memory. One implementation per
// system: grid_linux.cpp asks for huge pages for large grids (first-touch page faults otherwise
// cost more than the noise itself), grid_other.cpp takes the C library's memory.
void* allocate_grid_memory(std::size_t bytes);
void release_grid_memory(void* cells, std::size_t bytes);

// The arithmetic of what a run may hold: each grid as the system really maps it, the grids the
// run holds already, and what the run allocates beside its grids.

// What a grid of `bytes` really takes from the system: on Linux, large grids in whole huge pages.
std::uint64_t grid_memory_footprint(std::uint64_t bytes);

// Whether a grid of `bytes` may be made beside grids whose footprints come to `held`, with
// `working` bytes more that the run allocates beside its grids until the next one or its end
// (each owner states its own: the noise its tables, the picture its compressor), given the
// system's figures.
bool grid_admitted(std::uint64_t bytes, std::uint64_t working, std::uint64_t held,
                   const memory_figures& memory);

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

// What a grid already made holds: the `held` of the grids asked for after it.
template <typename T, std::size_t channels>
std::uint64_t footprint(const grid<T, channels>& g) {
  return grid_memory_footprint(std::uint64_t{g.rows} * g.columns * channels * sizeof(T));
}

// Allocates a side x side grid. A size that is negative, overflows, or does not fit in the
// memory the system can give now (`memory`) beside the grids the run holds already (`held`, the
// sum of their footprints) and `working` bytes more throws std::runtime_error naming `what`.
template <typename T, std::size_t channels = 1>
grid<T, channels> make_grid(long long side, const char* what, std::uint64_t working,
                            std::uint64_t held, const memory_figures& memory) {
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
  if (!grid_admitted(bytes, working, held, memory)) fail("not enough memory");
  grid<T, channels> g;
  g.rows = g.columns = static_cast<std::size_t>(n);
  g.cells = {static_cast<T*>(allocate_grid_memory(bytes)), grid_memory_deleter{bytes}};
  if (g.cells == nullptr && bytes != 0) fail("not enough memory");
  return g;
}

// The same against the system's figures now.
template <typename T, std::size_t channels = 1>
grid<T, channels> make_grid(long long side, const char* what, std::uint64_t working = 0,
                            std::uint64_t held = 0) {
  return make_grid<T, channels>(side, what, working, held, read_memory_figures());
}
