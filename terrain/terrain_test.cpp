#include "terrain/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const fbm_settings program_settings{6, 0.5, 2.0, 1024, 1024, 0};

TEST(BuildWorld, RowIndexFeedsTheFirstCoordinate) {
  const heightfield world = build_world(101, 100.0, program_settings);
  ASSERT_EQ(101u, world.rows);
  ASSERT_EQ(101u, world.columns);
  EXPECT_EQ(fbm(0.03, 0.07, program_settings), world.row(3)[7]);
  EXPECT_NE(world.row(3)[7], world.row(7)[3]);
  EXPECT_EQ(fbm(1.0, 0.0, program_settings), world.row(100)[0]);
  EXPECT_EQ(fbm(0.0, 0.0, program_settings), build_world(1, 100.0, program_settings).row(0)[0]);
}

TEST(BuildWorld, SmallerWorldIsTheCornerOfALargerOne) {
  const heightfield small = build_world(200, 100.0, program_settings);
  const heightfield large = build_world(300, 100.0, program_settings);
  for (std::size_t i = 0; i < small.rows; ++i)
    for (std::size_t j = 0; j < small.columns; ++j)
      ASSERT_EQ(large.row(i)[j], small.row(i)[j]) << "cell " << i << ", " << j;
}

TEST(MakeGrid, RefusesWhatTheSystemCannotGiveNow) {
  const std::optional<std::size_t> available = read_memory_figures().available;
  if (!available) GTEST_SKIP() << "this system does not say how much memory it can give";
  // The smallest side whose heights exceed what is available.
  auto side = static_cast<long long>(std::sqrt(static_cast<double>(*available / 8))) + 1;
  try {
    make_grid<double>(side, "height field");
    ADD_FAILURE() << "a grid larger than the available memory was admitted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("height field")) << e.what();
  }
  EXPECT_NO_THROW(make_grid<double>(64, "height field"));
}

TEST(BuildWorld, EmptyAndImpossibleSizes) {
  EXPECT_EQ(0u, build_world(0, 100.0, program_settings).rows);
  for (long long size : {-1LL, std::numeric_limits<long long>::max(), 3'037'000'500LL}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(build_world(size, 100.0, program_settings), std::runtime_error);
  }
}

}  // namespace
