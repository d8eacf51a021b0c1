#pragma once

// How much memory a new grid may take: what the system can give now, not what is installed.
// With memory overcommitted, a grid admitted beyond that would end the run by the system's
// out-of-memory killer instead of by an error.

#include <cstddef>
#include <optional>

// The system's figures in bytes; a figure the system does not give is empty.
struct memory_figures {
  std::optional<std::size_t> installed;  // physical memory
  std::optional<std::size_t> available;  // what can be given now without swapping
  // The memory limit of the container (cgroup) the program runs in, and its use, where the
  // limit is the tightest on the way to the root.
  std::optional<std::size_t> container_limit, container_used;
};

memory_figures read_memory_figures();

// Whether `bytes` more can be had. `held` is what the run's grids hold already: each grid is
// written in full before the next is asked for, so the available memory and the container's
// use count it already, and only the installed memory is set against it.
bool grid_fits(std::size_t bytes, std::size_t held, const memory_figures& memory);
