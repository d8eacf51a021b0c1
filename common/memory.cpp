/*
 * Takes the minimum over whichever figures are known, so an empty one never lowers the result.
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
  // Use is capped at the limit: 5 used of 4 leaves 0, not a wrapped-around huge number.
  if (memory.container_limit && memory.container_used)
    at_most(*memory.container_limit - std::min(*memory.container_used, *memory.container_limit));
  return room;
}
