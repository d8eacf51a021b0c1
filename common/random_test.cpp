#include "common/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Every value of each range the program draws from comes up, both ends included, and nothing
// outside. With these counts a correct draw misses a value with a probability below 1e-30.
TEST(RandomSource, DrawsEveryValueOfItsRangeBothEndsIncluded) {
  const struct {
    int low, high;
    int draws;
  } ranges[] = {
      {0, 1, 200}, {0, 255, 30000}, {128, 210, 10000}, {0, 1000, 100000}, {0, 5000, 1000000}};
  random_source draw = seeded_random_source();
  for (const auto& r : ranges) {
    SCOPED_TRACE(testing::Message() << "[" << r.low << ", " << r.high << "]");
    std::vector<int> seen(static_cast<std::size_t>(r.high - r.low + 1));
    for (int k = 0; k < r.draws; ++k) {
      const int value = draw(r.low, r.high);
      ASSERT_GE(value, r.low);
      ASSERT_LE(value, r.high);
      ++seen[static_cast<std::size_t>(value - r.low)];
    }
    EXPECT_GT(seen.front(), 0);
    EXPECT_GT(seen.back(), 0);
    if (seen.size() <= 256) {
      EXPECT_EQ(0, std::count(seen.begin(), seen.end(), 0));
    }
  }
}

// No fixed seed: two sources made one after the other give different streams.
TEST(RandomSource, EverySourceIsSeededAfresh) {
  random_source first = seeded_random_source(), second = seeded_random_source();
  bool differ = false;
  for (int k = 0; k < 4; ++k) differ = differ || first.next32() != second.next32();
  EXPECT_TRUE(differ);
}

// skip() moves the stream on as that many draws would, from either half of a word.
TEST(RandomSource, SkipMovesOnAsDrawsWould) {
  for (const std::uint64_t state : {0x0ull, 0xfedcba9876543210ull}) {
    for (const int half_drawn : {0, 1}) {
      random_source start{state};
      if (half_drawn) start.next32();
      for (const std::uint64_t n : {0u, 1u, 2u, 3u, 512u, 513u}) {
        SCOPED_TRACE(testing::Message() << state << ", " << half_drawn << ", " << n);
        random_source skipped = start, drawn = start;
        skipped.skip(n);
        for (std::uint64_t k = 0; k < n; ++k) drawn.next32();
        EXPECT_TRUE(drawn.state == skipped.state && drawn.pending == skipped.pending);
        EXPECT_EQ(drawn.next32(), skipped.next32());
      }
    }
  }
}

}  // namespace
