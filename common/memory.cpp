/*
 * Takes the least of the memory figures that are known, and commits a buffer's pages by writing to
 * them.
 */
#include "common/memory.h"

#include <algorithm>

std::optional<std::uint64_t> memory_room(const memory_figures& memory) {
  std::optional<std::uint64_t> room;
  const auto at_most = [&room](std::uint64_t figure) {
    room = room ? std::min(*room, figure) : figure;
  };
  if (memory.installed) at_most(*memory.installed);
  if (memory.available) at_most(*memory.available);
  // Use above the limit leaves no room instead of wrapping round: limit 512, used 800 gives 0.
  if (memory.container_limit && memory.container_used)
    at_most(*memory.container_limit - std::min(*memory.container_used, *memory.container_limit));
  return room;
}

void take_pages(void* start, std::size_t bytes) {
  // The smallest page any system of ours has: on larger pages some writes are spare.
  constexpr std::size_t page = 4096;
  // Volatile, or the compiler could drop writes that change nothing.
  volatile unsigned char* const bytes_at = static_cast<unsigned char*>(start);
  for (std::size_t k = 0; k < bytes; k += page) bytes_at[k] = bytes_at[k];
  // The steps can miss the last page of an unaligned start: 200 bytes from offset 4000 of a page
  // end in the next.
  if (bytes > 0) bytes_at[bytes - 1] = bytes_at[bytes - 1];
}
