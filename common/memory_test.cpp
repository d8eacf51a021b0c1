/*
 * Runs memory_room over a table of figures, given in the order installed, available, container
 * limit, container use, with the least expected back.
 */
#include "common/memory.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t gb = std::uint64_t{1} << 30;

TEST(MemoryRoom, IsTheLeastOfWhatTheSystemCanGiveNow) {
  // With 25 installed, 22 available and 1 used of a limit of 4, the container's 3 is the least. A
  // limit without its use is passed over, which leaves 22.
  const struct {
    const char* name;
    memory_figures memory;
    std::optional<std::uint64_t> room;
  } cases[] = {
      {"nothing known", {}, {}},
      {"installed only", {16 * gb, {}, {}, {}}, 16 * gb},
      {"available below installed", {25 * gb, 22 * gb, {}, {}}, 22 * gb},
      {"a container's room below both", {25 * gb, 22 * gb, 4 * gb, 1 * gb}, 3 * gb},
      {"a container over its limit", {25 * gb, 22 * gb, 4 * gb, 5 * gb}, 0},
      {"a container's limit without its use", {25 * gb, 22 * gb, 4 * gb, {}}, 22 * gb},
      // Figures beyond 4 GiB on every build, 32-bit ones included.
      {"4 GiB and a little available",
       {8 * gb, 4 * gb + (256 << 10), {}, {}},
       4 * gb + (256 << 10)},
      {"an 8 GiB container", {16 * gb, 12 * gb, 8 * gb, 0}, 8 * gb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.room, memory_room(c.memory));
  }
}

}  // namespace
