#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

// Zero-filled memory for a grid, or nullptr; release with the same byte count. Fresh pages from
// the system are zero already, so the zeros cost no pass over the memory; their first-touch page
// faults come as the grid is first written. A run's grids are its two bands, made once and
// written over band after band (the heights 1 MiB at 4096), so those faults come once a run and
// cost little beside its work: huge pages for them bought 1.005x at 16384.
void* allocate_grid_memory(std::size_t bytes);
void release_grid_memory(void* cells, std::size_t bytes);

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

// What a rows x columns grid of T x channels takes.
template <typename T, std::size_t channels = 1>
std::uint64_t grid_footprint(std::uint64_t rows, std::uint64_t columns) {
  return rows * columns * channels * sizeof(T);
}

// Allocates a rows x columns grid, every cell zero. One whose size overflows or that the system
// cannot give throws std::runtime_error naming `what`.
template <typename T, std::size_t channels = 1>
grid<T, channels> make_grid(std::size_t rows, std::size_t columns, const char* what) {
  const auto fail = [&] {
    throw std::runtime_error(std::string("cannot create the ") + what + " of " +
                             std::to_string(rows) + " x " + std::to_string(columns) +
                             " cells: not enough memory");
  };
  constexpr std::size_t max_elements = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T) / channels;
  if (rows != 0 && columns > max_elements / rows) fail();
  const std::size_t bytes = rows * columns * channels * sizeof(T);
  grid<T, channels> g;
  g.rows = rows;
  g.columns = columns;
  g.cells = {static_cast<T*>(allocate_grid_memory(bytes)), grid_memory_deleter{bytes}};
  if (g.cells == nullptr) fail();
  return g;
}
