/*
 * Checks which way round the field lies, that neither the world's size nor the cutting into bands
 * changes a height, and which sizes are refused. Heights are compared for exact equality, without
 * a tolerance.
 */
#include "terrain/terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "terrain/settings.h"

namespace {

TEST(BuildWorld, RowIndexFeedsTheFirstCoordinate) {
  const heightfield world = build_world(101, settings::scale, settings::noise);
  ASSERT_EQ(101u, world.rows);
  ASSERT_EQ(101u, world.columns);
  // Cell (3, 7) at scale 100 is sampled at 3 / 100 and 7 / 100, which round to the same doubles as
  // these literals, so exact equality can hold.
  EXPECT_EQ(fbm(0.03, 0.07, settings::noise), world.row(3)[7]);
  // Were the noise symmetric here, swapped indices would pass the check above unnoticed.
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

// Bands of every height, cut anywhere (inside a lattice row, one row short of or past a pass of
// the kernel), give the whole field's rows bit for bit.
TEST(BuildWorldRows, BandsOfAnyHeightAreTheWholeFieldsRows) {
  constexpr std::size_t side = 131;
  const heightfield whole = build_world(side, settings::scale, settings::noise);
  for (const std::size_t height : {1u, 3u, 4u, 5u, 7u, 64u, 130u, 131u}) {
    SCOPED_TRACE(height);
    world_bands world = start_world(side, settings::scale, settings::noise);
    heightfield band = make_grid<double>(height, side, "band");
    for (std::size_t first = 0; first < side; first += height) {
      // The last band may be short: with height 64 the bands start at 0, 64 and 128, and the last
      // keeps 131 - 128 = 3 rows.
      band.rows = std::min(height, side - first);
      build_world_rows(world, first, band);
      for (std::size_t r = 0; r < band.rows; ++r)
        for (std::size_t j = 0; j < side; ++j)
          ASSERT_EQ(whole.row(first + r)[j], band.row(r)[j]) << "row " << first + r << ", " << j;
    }
  }
}

TEST(BuildWorld, EmptyAndImpossibleSizes) {
  EXPECT_EQ(0u, build_world(0, settings::scale, settings::noise).rows);
  // 3'037'000'500 is the smallest side whose square exceeds the signed 64-bit maximum.
  for (long long size : {-1LL, std::numeric_limits<long long>::max(), 3'037'000'500LL}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(build_world(size, settings::scale, settings::noise), std::runtime_error);
  }
}

}  // namespace
