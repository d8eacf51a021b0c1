#include "common/world_side.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace {

// The one judgement of a typed size: what it lets through is the side itself, what it refuses
// is named with the figure, or without it where the reply arrived saturated.
TEST(WorldSide, RefusesWhatNoPictureCanBeNamingTheFigure) {
  constexpr long long most = 2147483647;
  const struct {
    long long worldsize;
    std::string error;
  } cases[] = {
      {0, ""},
      {1, ""},
      {most, ""},
      {-1, "cannot create the height field for a size of -1: the size is negative"},
      {std::numeric_limits<long long>::min(),
       "cannot create the height field for a size of that magnitude: the size is negative"},
      {most + 1,
       "cannot create the picture for a size of 2147483648: a picture is at most "
       "2147483647 pixels a side"},
      // Past 32 bits: no wrap round to a small side.
      {(1LL << 32) + 5,
       "cannot create the picture for a size of 4294967301: a picture is at most 2147483647 "
       "pixels a side"},
      {std::numeric_limits<long long>::max(),
       "cannot create the picture for a size of that magnitude: a picture is at most 2147483647 "
       "pixels a side"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.worldsize);
    try {
      const world_side side(c.worldsize);
      EXPECT_EQ("", c.error);
      EXPECT_EQ(static_cast<unsigned long long>(c.worldsize), side.cells());
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.error, e.what());
    }
  }
}

}  // namespace
