#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

// A dense row-major grid: cell [row][column] starts at cells[(row * columns + column) * channels].
// The cells start uninitialised: every producer here writes each cell exactly once, and skipping
// the zero fill saves a pass over the largest block of memory the program touches.
template <typename T, std::size_t channels = 1>
struct grid {
  std::size_t rows = 0, columns = 0;
  std::unique_ptr<T[]> cells;

  T* row(std::size_t i) { return cells.get() + i * columns * channels; }
  const T* row(std::size_t i) const { return cells.get() + i * columns * channels; }
};

using heightfield = grid<double>;       // heights, one per cell
using colorimage = grid<std::uint8_t, 3>;  // red, green, blue per cell

// Allocates a side x side grid. A size that is negative, overflows, or does not fit in memory
// throws std::runtime_error naming `what`, never a bad_alloc without context.
template <typename T, std::size_t channels = 1>
grid<T, channels> make_grid(long long side, const char* what) {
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
  grid<T, channels> g;
  g.rows = g.columns = static_cast<std::size_t>(n);
  try {
    g.cells = std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(n * n * channels));
  } catch (const std::bad_alloc&) {
    fail("not enough memory");
  }
  return g;
}
