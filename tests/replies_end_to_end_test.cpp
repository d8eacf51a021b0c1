// The two replies as typed, refused or odd: what a run makes of them, on every system.

#include <cstdint>
#include <string>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

TEST_F(EndToEnd, RefusedRepliesEndWithOneLineAndShowNothing) {
  const struct {
    const char* input;
    int status;
  } cases[] = {
      {"regular\n64px\n", 1},
      {"regular\n6.4\n", 1},
      {"regular\n\n", 1},
      {"", 1},
      {"regular\n", 1},
      {"regular\n-1\n", 1},
      {"regular\n99999999999999999999\n", 1},
      {"regular\n4000000000\n", 1},
      {"regular\n0\n", 0},  // an empty world: a success with nothing to show
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
    const run_result r = run(c.input);
    EXPECT_EQ(c.status, r.status);
    if (c.status != 0) {
      expect_one_line(r.err);
    }
    EXPECT_TRUE(nothing_shown());
    EXPECT_TRUE(pictures_left().empty());
  }
}

// Odd bytes in the replies: a CR before the newline belongs to the line terminator, NUL bytes
// and non-ASCII digits are ordinary characters (so a size containing them is refused), and
// lines of megabytes are read whole.
TEST_F(EndToEnd, OddRepliesGetTheirDesignedBehaviour) {
  const struct {
    const char* name;
    std::string input;
    int status;
    long long side;  // of the picture shown, when the run succeeds
  } cases[] = {
      {"CR LF", "regular\r\n64\r\n", 0, 64},
      {"size one, signed", "anything\r\n+1\r\n", 0, 1},
      {"NUL in the world type", std::string("regu\0lar\n8\n", 11), 0, 8},
      {"NUL in the size",
       std::string("regular\n6\0"
                   "4\n",
                   11),
       1, 0},
      {"Arabic-Indic digit", "regular\n\xd9\xa4\n", 1, 0},
      {"fullwidth digits", "regular\n\xef\xbc\x96\xef\xbc\x94\n", 1, 0},
      {"megabyte lines", std::string(4 << 20, 'x') + "\n" + std::string(2 << 20, ' ') + "8\n", 0,
       8},
      {"a size of a million digits", "regular\n" + std::string(1 << 20, '9') + "\n", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(shown());
    const run_result r = run(c.input);
    EXPECT_EQ(c.status, r.status) << r.err;
    if (c.status != 0) {
      EXPECT_LT(r.err.size(), 200u) << "an error report, not an echo of the reply";
      continue;
    }
    ASSERT_TRUE(wait_for_shown());
    EXPECT_EQ(static_cast<std::uint32_t>(c.side), read_png(shown()).width);
  }
}

}  // namespace
