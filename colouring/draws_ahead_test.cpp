// The stream drawn ahead against the stream itself, on every SIMD target this machine can run.

#include "colouring/draws_ahead.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/simd_targets.h"

namespace {

// Streams with and without a half word left over: their draws must come out in the same order.
std::vector<random_source> starts() {
  std::vector<random_source> all;
  for (const std::uint64_t state : {0x0ull, 0x9e3779b97f4a7c15ull, 0xfedcba9876543210ull}) {
    random_source source{state};
    all.push_back(source);
    source.next32();
    all.push_back(source);
  }
  return all;
}

TEST(DrawWordsAhead, EveryTargetGivesTheStreamsDrawsAndTheirMarks) {
  for (const auto& [name, target] : simd_targets()) {
    SCOPED_TRACE(name);
    use_simd_target(target);
    for (std::size_t words = 0; words <= 80; ++words) {
      const std::uint64_t state = 0x0123456789abcdefu + words;
      std::vector<std::uint32_t> values(2 * words + 1, 0xeeeeeeee);
      const std::size_t held = mark_words(2 * words);
      std::vector<std::uint64_t> boat(held + 1, ~std::uint64_t{0}), sheep = boat;
      draw_words_ahead(state, words, values.data(), boat.data(), sheep.data());
      random_source stream{state};
      for (std::size_t k = 0; k < 64 * held; ++k) {
        const std::uint32_t want = k < 2 * words ? stream.next32() : 0;
        if (k < 2 * words) {
          ASSERT_EQ(want, values[k]) << words << " words, draw " << k;
        }
        // Past the draws, no mark.
        const std::uint8_t marks = k < 2 * words ? marks_of(want) : 0;
        ASSERT_EQ((marks & rare_boat_draw) != 0, (boat[k / 64] >> (k % 64) & 1) != 0)
            << words << " words, draw " << k;
        ASSERT_EQ((marks & rare_sheep_draw) != 0, (sheep[k / 64] >> (k % 64) & 1) != 0)
            << words << " words, draw " << k;
      }
      EXPECT_EQ(0xeeeeeeeeu, values[2 * words]) << "written past the end, " << words << " words";
      EXPECT_EQ(~std::uint64_t{0}, boat[held]) << "written past the end, " << words << " words";
      EXPECT_EQ(~std::uint64_t{0}, sheep[held]) << "written past the end, " << words << " words";
    }
  }
  use_simd_target(0);
}

// Marked: every draw that gives a 1 or takes a second value, and only those that give a 1 or
// might; tried at the values either side of each edge, for both ranges.
TEST(RareDraw, MarksEveryDrawThatGivesOneOrMayBeRejected) {
  for (const int top : {boat_draw_top, sheep_draw_top}) {
    SCOPED_TRACE(top);
    const auto range = static_cast<std::uint32_t>(top) + 1u;
    std::vector<std::uint32_t> values = {0, 1, 0xffffffffu};
    for (const std::uint64_t edge : {(std::uint64_t{1} << 32) / range + 1,  // first 1
                                     (std::uint64_t{2} << 32) / range + 1,  // first 2
                                     (std::uint64_t{3} << 32) / range + 1}) {
      values.push_back(static_cast<std::uint32_t>(edge - 1));
      values.push_back(static_cast<std::uint32_t>(edge));
    }
    // Values whose product with the range has a low half of 0, 1, either side of where
    // rejection ends (2^32 mod range), and either side of the range: the range is odd, so
    // value = low / range modulo 2^32.
    std::uint32_t inverse = range;
    for (int k = 0; k < 5; ++k) inverse *= 2u - range * inverse;
    const std::uint32_t threshold = (std::uint32_t{0} - range) % range;
    for (const std::uint32_t low : {0u, 1u, threshold - 1, threshold, range - 1, range, range + 1})
      values.push_back(low * inverse);
    for (const std::uint32_t value : values) {
      // After the value, one that is never rejected (its product's low half is 2^32 - range).
      struct value_then_top {
        std::uint32_t first;
        int taken = 0;
        std::uint32_t next32() { return taken++ == 0 ? first : 0xffffffffu; }
      } source{value};
      const bool gives_one = draw_between(source, 0, top) == 1;
      const bool marked = rare_draw(value, top);
      if (gives_one || source.taken > 1) {
        EXPECT_TRUE(marked) << "value " << value;
      }
      EXPECT_EQ(gives_one || value * range < range, marked) << "value " << value;
    }
  }
}

// Taking draws one by one, bounded, and passed over in runs, across the blocks' ends: the same
// draws as the stream, a run passed over stops at its first marked draw, and the stream handed
// back is where the stream would be.
TEST(DrawsAhead, SameDrawsAsTheStreamAcrossBlocks) {
  for (const random_source& start : starts()) {
    SCOPED_TRACE(testing::Message() << start.state << (start.pending ? " and a half" : ""));
    draws_ahead ahead(start);
    random_source stream = start;
    for (int step = 0; step < 3000; ++step) {
      switch (step % 4) {
        case 0:
          ASSERT_EQ(stream.next32(), ahead.next32()) << "step " << step;
          break;
        case 1:
          ASSERT_EQ(stream(0, 5000), ahead(0, 5000)) << "step " << step;
          break;
        default: {
          const rare_mark mark = step % 4 == 2 ? rare_boat_draw : rare_sheep_draw;
          const std::size_t most = static_cast<std::size_t>(step) % 700;
          const std::size_t passed = ahead.skip_unmarked(mark, most);
          ASSERT_LE(passed, most);
          for (std::size_t k = 0; k < passed; ++k)
            ASSERT_EQ(0, marks_of(stream.next32()) & mark) << "step " << step << ", draw " << k;
          if (passed < most) {
            random_source peek = stream;
            ASSERT_NE(0, marks_of(peek.next32()) & mark) << "stopped at an unmarked draw";
          }
          break;
        }
      }
    }
    const random_source after = ahead.rest();
    EXPECT_TRUE(after.state == stream.state && after.pending == stream.pending);
  }
}

}  // namespace
