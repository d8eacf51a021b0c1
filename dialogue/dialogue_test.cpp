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

std::optional<std::string> text_of(const std::optional<reply>& answer) {
  if (!answer) return std::nullopt;
  return answer->text;
}

TEST(Ask, WritesThePromptAndReadsWholeLines) {
  std::istringstream in("lava \r\n\n last");
  std::ostringstream out;
  EXPECT_EQ("lava ", text_of(ask(worldtype_prompt, in, out)));
  EXPECT_EQ("", text_of(ask(worldsize_prompt, in, out)));
  EXPECT_EQ(" last", text_of(ask(worldsize_prompt, in, out)));  // no terminator: still a reply
  EXPECT_EQ(std::nullopt, text_of(ask(worldsize_prompt, in, out)));
  EXPECT_EQ(
      "Would you like \"lava\" or \"regular\"? (Type anything else for random colours)  "
      "How big would you like your world (in px)?"
      "How big would you like your world (in px)?"
      "How big would you like your world (in px)?",
      out.str());
}

// Lines far longer than anything kept: the world type keeps its start, the size is read from
// the whole line as it streams, and the next line starts where the newline was. Around the
// kept length, a CR before the newline still belongs to the terminator.
TEST(Ask, LongLinesAreReadWholeInConstantMemory) {
  const std::size_t kept = longest_kept_reply;
  const std::string long_type = "regular" + std::string(3 << 20, 'x');
  const std::string long_size = std::string(2 << 20, ' ') + "+" + std::string(3 << 20, '0') +
                                "1_024" + std::string(1 << 20, '\t');
  const std::string exactly_kept(kept, 'y');
  std::istringstream in(long_type + "\n" + long_size + "\r\n" + exactly_kept + "\r\n" +
                        exactly_kept + "z\r\n" + std::string(5 << 20, '9') + "x\n");
  std::ostringstream out;
  const auto type = ask(worldtype_prompt, in, out);
  ASSERT_TRUE(type);
  EXPECT_EQ(long_type.substr(0, kept), type->text);
  EXPECT_NE("regular", type->text) << "a cut reply must not become a fixed world type's name";
  EXPECT_EQ(std::nullopt, type->worldsize);
  const auto size = ask(worldsize_prompt, in, out);
  ASSERT_TRUE(size);
  EXPECT_EQ(kept, size->text.size());
  EXPECT_EQ(1024, size->worldsize);
  EXPECT_EQ(exactly_kept, text_of(ask(worldtype_prompt, in, out)));
  EXPECT_EQ(exactly_kept, text_of(ask(worldtype_prompt, in, out)));  // cut before its z
  const auto refused = ask(worldsize_prompt, in, out);
  ASSERT_TRUE(refused);
  EXPECT_EQ(std::nullopt, refused->worldsize);  // the x at the very end counts
  EXPECT_EQ(std::nullopt, ask(worldsize_prompt, in, out));
}

TEST(FailureLine, IsOneLineWhateverTheMessageHolds) {
  EXPECT_EQ("worldgen: plain", failure_line("plain"));
  EXPECT_EQ("worldgen: cannot create a picture file in /tmp/a\\nb\\tc\\x1b[31m\\x7f (TMPDIR)",
            failure_line("cannot create a picture file in /tmp/a\nb\tc\x1b[31m\x7f (TMPDIR)"));
  EXPECT_EQ("worldgen: caf\xc3\xa9 \\x00", failure_line(std::string("caf\xc3\xa9 \0", 7)));
}

}  // namespace
