/*
 * Narrows a signed size to a 32-bit side, or throws before any object exists.
 */
#include "common/world_side.h"

#include <limits>
#include <stdexcept>
#include <string>

world_side::world_side(long long worldsize) : cells_(0) {
  // Replies beyond the range of long long arrive saturated: do not quote the bound as theirs.
  const bool saturated = worldsize == std::numeric_limits<long long>::max() ||
                         worldsize == std::numeric_limits<long long>::min();
  const std::string size = saturated ? "that magnitude" : std::to_string(worldsize);
  if (worldsize < 0)
    throw std::runtime_error("cannot create the height field for a size of " + size +
                             ": the size is negative");
  // The sign has to be judged first: as unsigned, -1 would become 2^64 - 1 and be reported as too
  // large, not negative.
  if (static_cast<unsigned long long>(worldsize) > most)
    throw std::runtime_error("cannot create the picture for a size of " + size +
                             ": a picture is at most " + std::to_string(most) + " pixels a side");
  // Nothing is lost in the cast: the value is now between 0 and 2147483647.
  cells_ = static_cast<std::uint32_t>(worldsize);
}
