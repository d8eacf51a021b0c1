#include "common/grid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::uint64_t mib = std::uint64_t{1} << 20;
constexpr std::uint64_t gib = std::uint64_t{1} << 30;

constexpr std::uint64_t working = 3 * mib;  // what the run says it allocates beside the grid

// What a side x side height field needs to be admitted beside `held`.
std::uint64_t needed(long long side) {
  const auto n = static_cast<std::uint64_t>(side);
  return grid_memory_footprint(n * n * sizeof(double)) + working;
}

// On fixed figures, not the machine's: the same verdicts under any load.
TEST(MakeGrid, AdmitsExactlyWhatFitsBesideTheRunsOtherMemory) {
  constexpr long long side = 1000;
  const std::uint64_t need = needed(side);
  const struct {
    const char* name;
    std::uint64_t held;
    memory_figures memory;
    bool admitted;
  } cases[] = {
      {"just available", 0, {64 * gib, need, {}, {}}, true},
      {"a byte short", 0, {64 * gib, need - 1, {}, {}}, false},
      {"a container with just room", 0, {64 * gib, 32 * gib, need + 5 * mib, 5 * mib}, true},
      {"a container a byte short", 0, {64 * gib, 32 * gib, need + 5 * mib - 1, 5 * mib}, false},
      // What the run holds counts against the installed memory only.
      {"installed room beside what is held", 1 * gib, {need + 1 * gib, need, {}, {}}, true},
      {"installed room a byte short", 1 * gib, {need + 1 * gib - 1, need, {}, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.admitted) {
      const heightfield world = make_grid<double>(side, "height field", working, c.held, c.memory);
      EXPECT_EQ(static_cast<std::size_t>(side), world.rows);
      EXPECT_EQ(0.0, world.row(side - 1)[side - 1]);
    } else {
      try {
        make_grid<double>(side, "height field", working, c.held, c.memory);
        ADD_FAILURE() << "admitted";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ("cannot create the height field for a size of 1000: not enough memory",
                  std::string(e.what()));
      }
    }
  }
}

// Each grid after the first is admitted beside the footprints of those before it.
TEST(MakeGrid, TheColourImageIsAdmittedBesideTheHeights) {
  const heightfield world = make_grid<double>(300, "height field", working, 0, memory_figures{});
  const std::uint64_t colours = grid_memory_footprint(300 * 300 * 3) + working;
  const memory_figures tight{footprint(world) + colours - 1, {}, {}, {}};
  EXPECT_THROW((make_grid<std::uint8_t, 3>(300, "colour image", working, footprint(world), tight)),
               std::runtime_error);
  const memory_figures room{footprint(world) + colours, {}, {}, {}};
  EXPECT_NO_THROW(
      (make_grid<std::uint8_t, 3>(300, "colour image", working, footprint(world), room)));
}

#ifdef __linux__
TEST(GridMemoryFootprint, LargeGridsTakeWholeHugePages) {
  constexpr std::uint64_t huge = 2 * mib;
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 0},
                                                           {1, 1},
                                                           {huge - 1, huge - 1},
                                                           {huge, huge},
                                                           {huge + 1, 2 * huge},
                                                           {5 * gib + 1, 5 * gib + huge}};
  for (const auto& [bytes, mapped] : cases)
    EXPECT_EQ(mapped, grid_memory_footprint(bytes)) << bytes;
}
#endif

}  // namespace
