#include "common/memory.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t gb = std::uint64_t{1} << 30;

TEST(GridFits, AdmitsOnlyWhatTheSystemCanGiveNow) {
  const struct {
    const char* name;
    std::uint64_t bytes, held;
    memory_figures memory;
    bool fits;
  } cases[] = {
      {"nothing known", 100 * gb, 0, {}, true},
      {"installed, but not available", 23 * gb, 0, {25 * gb, 22 * gb, {}, {}}, false},
      {"available", 22 * gb, 0, {25 * gb, 22 * gb, {}, {}}, true},
      // What the run holds is in use already: counted against the installed memory ...
      {"beside what is held, beyond installed", 7 * gb, 10 * gb, {16 * gb, {}, {}, {}}, false},
      {"beside what is held, within installed", 6 * gb, 10 * gb, {16 * gb, {}, {}, {}}, true},
      // ... but not a second time against what is available, which already excludes it.
      {"held and written", 5 * gb, 10 * gb, {16 * gb, 5 * gb, {}, {}}, true},
      {"within a container's limit", 3 * gb, 0, {25 * gb, 22 * gb, 4 * gb, 1 * gb}, true},
      {"beyond a container's limit", 3 * gb + 1, 0, {25 * gb, 22 * gb, 4 * gb, 1 * gb}, false},
      {"container over its limit", 1, 0, {25 * gb, 22 * gb, 4 * gb, 5 * gb}, false},
      // Figures beyond 4 GiB on every build, 32-bit ones included.
      {"4 GiB and a little available", 512 << 10, 0, {8 * gb, 4 * gb + (256 << 10), {}, {}}, true},
      {"an 8 GiB container", 1, 0, {16 * gb, 12 * gb, 8 * gb, 0}, true},
      {"5 GiB held of 6", 2 * gb, 5 * gb, {6 * gb, 4 * gb, {}, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fits, grid_fits(c.bytes, c.held, c.memory));
  }
}

}  // namespace
