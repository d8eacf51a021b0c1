#include "common/grid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A grid that cannot exist says which, and why, instead of wrapping round to a small one. (A
// negative side never comes here: the side's one judgement, world_side, refuses it.)
TEST(MakeGrid, RefusesOverflowingSizesNamingTheGrid) {
  const heightfield band = make_grid<double>(std::size_t{3}, std::size_t{5}, "band");
  EXPECT_EQ(3u, band.rows);
  EXPECT_EQ(5u, band.columns);
  EXPECT_EQ(0.0, band.row(2)[4]);
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
  try {
    make_grid<double>(huge, std::size_t{4}, "band");
    ADD_FAILURE() << "made";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ("cannot create the band of " + std::to_string(huge) + " x 4 cells: not enough memory",
              std::string(e.what()));
  }
}

}  // namespace
