// The program's terrain: the noise at its settings, as the world's bands and the tests' whole
// fields take it.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "noise/noise.h"
#include "terrain/settings.h"

namespace {

TEST(Terrain, RowIndexFeedsTheFirstCoordinate) {
  const heightfield world = fbm_field(101, settings::scale, settings::noise);
  ASSERT_EQ(101u, world.rows);
  ASSERT_EQ(101u, world.columns);
  EXPECT_EQ(fbm(0.03, 0.07, settings::noise), world.row(3)[7]);
  EXPECT_NE(world.row(3)[7], world.row(7)[3]);
  EXPECT_EQ(fbm(1.0, 0.0, settings::noise), world.row(100)[0]);
  EXPECT_EQ(fbm(0.0, 0.0, settings::noise),
            fbm_field(1, settings::scale, settings::noise).row(0)[0]);
}

TEST(Terrain, SmallerWorldIsTheCornerOfALargerOne) {
  const heightfield small = fbm_field(200, settings::scale, settings::noise);
  const heightfield large = fbm_field(300, settings::scale, settings::noise);
  for (std::size_t i = 0; i < small.rows; ++i)
    for (std::size_t j = 0; j < small.columns; ++j)
      ASSERT_EQ(large.row(i)[j], small.row(i)[j]) << "cell " << i << ", " << j;
}

// Bands of every height, cut anywhere (inside a lattice row, one row short of or past a pass of
// the kernel), give the whole field's rows bit for bit.
TEST(Terrain, BandsOfAnyHeightAreTheWholeFieldsRows) {
  constexpr std::size_t side = 131;
  const heightfield whole = fbm_field(side, settings::scale, settings::noise);
  for (const std::size_t height : {1u, 3u, 4u, 5u, 7u, 64u, 130u, 131u}) {
    SCOPED_TRACE(height);
    const fbm_band_maker bands = start_fbm_bands(side, side, settings::scale, settings::noise);
    heightfield band = make_grid<double>(height, side, "band");
    for (std::size_t first = 0; first < side; first += height) {
      band.rows = std::min(height, side - first);
      fill_fbm_band(*bands, first, band);
      for (std::size_t r = 0; r < band.rows; ++r)
        for (std::size_t j = 0; j < side; ++j)
          ASSERT_EQ(whole.row(first + r)[j], band.row(r)[j]) << "row " << first + r << ", " << j;
    }
  }
}

// A side that does not fit is refused before any sample (a negative one never comes here: the
// side's judgement, world_side, refuses it).
TEST(Terrain, EmptyAndImpossibleSizes) {
  EXPECT_EQ(0u, fbm_field(0, settings::scale, settings::noise).rows);
  for (const std::size_t size :
       {std::numeric_limits<std::size_t>::max(), std::size_t{3'037'000'500}}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(fbm_field(size, settings::scale, settings::noise), std::runtime_error);
  }
}

}  // namespace
