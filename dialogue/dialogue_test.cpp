#include "dialogue/dialogue.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace {

TEST(ParseWorldsize, AcceptsAndRefusesByTheRules) {
  constexpr auto most = std::numeric_limits<long long>::max();
  constexpr auto least = std::numeric_limits<long long>::min();
  const struct {
    const char* reply;
    std::optional<long long> want;
  } cases[] = {
      {"64", 64},
      {"  64 ", 64},
      {"\t64\r", 64},
      {"+64", 64},
      {"064", 64},
      {"007", 7},
      {"1_000", 1000},
      {"1_0_0", 100},
      {"-1", -1},
      {"-0", 0},
      {"0", 0},
      {"9223372036854775807", most},
      {"9223372036854775808", most},  // beyond range: saturates, refused later as too big
      {"99999999999999999999999999", most},
      {"-99999999999999999999999999", least},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"64px", std::nullopt},
      {"6.4", std::nullopt},
      {"3.5", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1__0", std::nullopt},
      {"+_1", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"6 4", std::nullopt},
      {"\xd9\xa4", std::nullopt},                  // ARABIC-INDIC DIGIT FOUR: ASCII digits only
      {"\xef\xbc\x96\xef\xbc\x94", std::nullopt},  // fullwidth 64
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.reply << '"');
    EXPECT_EQ(c.want, parse_worldsize(c.reply));
  }
  EXPECT_EQ(std::nullopt, parse_worldsize(std::string{'6', '\0', '4'}));
}

TEST(Ask, WritesThePromptAndReadsWholeLines) {
  std::istringstream in("lava \r\n\n last");
  std::ostringstream out;
  EXPECT_EQ("lava ", ask(worldtype_prompt, in, out));
  EXPECT_EQ("", ask(worldsize_prompt, in, out));
  EXPECT_EQ(" last", ask(worldsize_prompt, in, out));  // no terminator: still a reply
  EXPECT_EQ(std::nullopt, ask(worldsize_prompt, in, out));
  EXPECT_EQ(
      "Would you like \"lava\" or \"regular\"? (Type anything else for random colours)  "
      "How big would you like your world (in px)?"
      "How big would you like your world (in px)?"
      "How big would you like your world (in px)?",
      out.str());
}

}  // namespace
