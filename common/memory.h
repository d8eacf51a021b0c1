#pragma once

// How much memory a run may take: what the system can give now, not what is installed. With
// memory overcommitted, a run admitted beyond that would end by the system's out-of-memory
// killer instead of by an error. Figures are 64-bit on every build: a 32-bit
// system can have more than 4 GiB installed.

#include <cstddef>
#include <cstdint>
#include <optional>

// The system's figures in bytes; a figure the system does not give is empty.
struct memory_figures {
  std::optional<std::uint64_t> installed;  // physical memory
  std::optional<std::uint64_t> available;  // what can be given now without swapping
  // The memory limit of the container (cgroup) the program runs in, and what of it is used and
  // cannot be reclaimed (file cache not used lately can), where the room left is the least on
  // the way to the root.
  std::optional<std::uint64_t> container_limit, container_used;
};

// One implementation per system, chosen by the build: memory_linux.cpp, memory_macos.cpp,
// memory_windows.cpp, and memory_other.cpp, which knows only the installed memory.
memory_figures read_memory_figures();

// The most a run may take now: the least of the installed memory, what is available, and the
// room left in the container; empty where the system gives none of them.
std::optional<std::uint64_t> memory_room(const memory_figures& memory);

// Every page of the `bytes` at `start` written once, keeping its contents, so that the system
// counts them against the run (and its container) now rather than where they are first used.
void take_pages(void* start, std::size_t bytes);
