#include "common/memory.h"

#include <algorithm>

bool grid_fits(std::uint64_t bytes, std::uint64_t held, const memory_figures& memory) {
  const auto at_most = [&](std::optional<std::uint64_t> room) { return !room || bytes <= *room; };
  std::optional<std::uint64_t> installed_room, container_room;
  if (memory.installed) installed_room = *memory.installed - std::min(held, *memory.installed);
  if (memory.container_limit && memory.container_used)
    container_room =
        *memory.container_limit - std::min(*memory.container_used, *memory.container_limit);
  return at_most(installed_room) && at_most(memory.available) && at_most(container_room);
}
