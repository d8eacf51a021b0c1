#include "world/world.h"

#include <gtest/gtest.h>

namespace {

TEST(WorldSide, Placeholder) { EXPECT_EQ(5u, world_side(5)); }

}  // namespace
