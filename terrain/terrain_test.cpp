#include "terrain/terrain.h"

#include <gtest/gtest.h>

#include <limits>

#include "terrain/settings.h"

namespace {

TEST(BuildWorld, RowIndexFeedsTheFirstCoordinate) {
  const heightfield world = build_world(101, settings::scale, settings::noise);
  ASSERT_EQ(101u, world.rows);
  ASSERT_EQ(101u, world.columns);
  EXPECT_EQ(fbm(0.03, 0.07, settings::noise), world.row(3)[7]);
  EXPECT_NE(world.row(3)[7], world.row(7)[3]);
  EXPECT_EQ(fbm(1.0, 0.0, settings::noise), world.row(100)[0]);
  EXPECT_EQ(fbm(0.0, 0.0, settings::noise),
            build_world(1, settings::scale, settings::noise).row(0)[0]);
}

TEST(BuildWorld, SmallerWorldIsTheCornerOfALargerOne) {
  const heightfield small = build_world(200, settings::scale, settings::noise);
  const heightfield large = build_world(300, settings::scale, settings::noise);
  for (std::size_t i = 0; i < small.rows; ++i)
    for (std::size_t j = 0; j < small.columns; ++j)
      ASSERT_EQ(large.row(i)[j], small.row(i)[j]) << "cell " << i << ", " << j;
}

TEST(BuildWorld, EmptyAndImpossibleSizes) {
  EXPECT_EQ(0u, build_world(0, settings::scale, settings::noise).rows);
  for (long long size : {-1LL, std::numeric_limits<long long>::max(), 3'037'000'500LL}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(build_world(size, settings::scale, settings::noise), std::runtime_error);
  }
}

}  // namespace
