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

// What a run may hold is worked out here and nowhere else: each grid as the system really maps
// it, the grids the run holds already, and what the run allocates beside its grids.

// What a grid of `bytes` really takes from the system: on Linux, large grids in whole huge pages.
std::uint64_t grid_memory_footprint(std::uint64_t bytes);

// What a run making a world of `side` allocates beside its grids, at most, from a grid's
// admission until the next one or the end. It grows with the side: the whole-field noise keeps
// per row or column index and octave its lattice cell, place and fade (24 bytes), and per
// lattice row and column a permutation index, under 160 bytes per index for the six octaves of
// terrain/settings.h. Besides, about 1 MiB: the noise's per-block layers and corner tables, the
// compressor's state and buffers, the picture file's buffer; the rest of 8 MiB is a margin. The
// program's own resident size is already in the system's figures.
std::uint64_t working_memory(std::uint64_t side);

// Whether a grid of `bytes` for a world of `side` may be made beside grids whose footprints
// come to `held`, with the run's working memory, given the system's figures.
bool grid_admitted(std::uint64_t bytes, std::uint64_t side, std::uint64_t held,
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
// sum of their footprints) and its working memory throws std::runtime_error naming `what`.
template <typename T, std::size_t channels = 1>
grid<T, channels> make_grid(long long side, const char* what, std::uint64_t held,
                            const memory_figures& memory) {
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
  if (!grid_admitted(bytes, n, held, memory)) fail("not enough memory");
  grid<T, channels> g;
  g.rows = g.columns = static_cast<std::size_t>(n);
  g.cells = {static_cast<T*>(allocate_grid_memory(bytes)), grid_memory_deleter{bytes}};
  if (g.cells == nullptr && bytes != 0) fail("not enough memory");
  return g;
}

// The same against the system's figures now.
template <typename T, std::size_t channels = 1>
grid<T, channels> make_grid(long long side, const char* what, std::uint64_t held = 0) {
  return make_grid<T, channels>(side, what, held, read_memory_figures());
}
