// The two replies as typed, refused or odd: what a run makes of them, on every system.

#include <cstdint>
#include <string>

#include "tests/end_to_end.h"
#include "tests/shared_input.h"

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

// Two runs on one input, as `{ worldgen; worldgen; } < replies` and `printf ... | { worldgen;
// worldgen; }` give it: each run takes its own two replies, whether it succeeds or fails after
// them, and leaves the rest to the next.
TEST_F(EndToEnd, RunsSharingOneInputTakeTheirOwnReplies) {
  const std::string first_prompt = prompts.substr(0, prompts.find("How big"));
  const struct {
    const char* name;
    std::string input;
    int first, second;   // their statuses
    const char* report;  // part of the second's failure report, when it fails
    long long side;      // of the picture the second shows, when it succeeds
    bool second_asked_both = true;
  } cases[] = {
      {"both succeed", "regular\n0\nlava\n8\n", 0, 0, "", 8},
      {"CR LF", "regular\r\n0\r\nlava\r\n8\r\n", 0, 0, "", 8},
      {"the first refuses its size", "regular\n64px\nlava\n8\n", 1, 0, "", 8},
      {"the second refuses its size", "regular\n0\nlava\n8px\n", 0, 1, "whole number", 0},
      {"a first world type longer than any read", std::string(100000, 'x') + "\n0\nlava\n8\n", 0, 0,
       "", 8},
      {"a first size longer than any read", "lava\n" + std::string(100000, '0') + "\nlava\n8\n", 0,
       0, "", 8},
      {"the last reply without a terminator", "regular\n0\nlava\n8", 0, 0, "", 8},
      {"nothing left for the second", "regular\n0\n", 0, 1, "no world type given", 0, false},
  };
  for (const shared_input through : {shared_input::file, shared_input::pipe}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << (through == shared_input::file ? "a file, " : "a pipe, ") << c.name);
      fs::remove(shown());
      const std::vector<run_result> runs =
          runs_sharing_input(program({}), c.input, through, 2, dir);
      ASSERT_EQ(2u, runs.size());
      EXPECT_EQ(c.first, runs[0].status) << runs[0].err;
      EXPECT_EQ(prompts, runs[0].out);
      EXPECT_EQ(c.second, runs[1].status) << runs[1].err;
      EXPECT_EQ(c.second_asked_both ? prompts : first_prompt, runs[1].out);
      if (c.second != 0) {
        expect_one_line(runs[1].err);
        EXPECT_NE(std::string::npos, runs[1].err.find(c.report)) << runs[1].err;
        EXPECT_TRUE(nothing_shown());
        continue;
      }
      ran({c.second, 0}, dir / "tmp");
      ASSERT_TRUE(wait_for_shown());
      EXPECT_EQ(static_cast<std::uint32_t>(c.side), read_png(shown()).width);
    }
  }
}

}  // namespace
