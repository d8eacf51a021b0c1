#include "dialogue/dialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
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

// Standard input as each kind of input hands it over, with the position the system would be
// at: the bytes handed over, less those a file took back. A pipe or a terminal cannot take any
// back, so a reader that asks one for more than the line shows it in `taken`.
struct fake_input {
  std::string bytes;
  std::size_t taken = 0;
  std::size_t last_read = 0;
};

struct kind_of_input {
  const char* name;
  input_kind kind;
  bool looked_into = false;  // a pipe that can be looked into
  std::size_t waiting = 0;   // and how many bytes can be seen in it at once (0: none yet)
};

const kind_of_input kinds[] = {
    {"a file", input_kind::file},
    {"a terminal", input_kind::terminal},
    {"a pipe looked into", input_kind::pipe, true, std::numeric_limits<std::size_t>::max()},
    {"a pipe looked into, 7 bytes waiting at a time", input_kind::pipe, true, 7},
    {"a pipe looked into before anything is waiting", input_kind::pipe, true, 0},
    {"a pipe that cannot be looked into", input_kind::pipe},
};

reply_input reading(fake_input& f, const kind_of_input& how) {
  reply_input in;
  in.kind = how.kind;
  in.read = [&f, kind = how.kind](char* buffer, std::size_t size) {
    std::size_t n = std::min(size, f.bytes.size() - f.taken);
    if (kind == input_kind::terminal) {  // a line at most, as typed
      const std::size_t newline = f.bytes.find('\n', f.taken);
      if (newline != std::string::npos) n = std::min(n, newline + 1 - f.taken);
    }
    f.bytes.copy(buffer, n, f.taken);
    f.taken += n;
    f.last_read = n;
    return n;
  };
  if (how.kind == input_kind::file)
    in.unread = [&f](std::size_t count) {
      EXPECT_LE(count, f.last_read) << "only what the last read gave can be taken back";
      f.taken -= std::min(count, f.last_read);
      f.last_read = 0;
    };
  if (how.looked_into)
    in.peek = [&f, waiting = how.waiting](char* buffer, std::size_t size) {
      return f.bytes.copy(buffer, std::min({size, waiting, f.bytes.size() - f.taken}), f.taken);
    };
  return in;
}

TEST(Ask, WritesThePromptAndReadsWholeLines) {
  for (const kind_of_input& kind : kinds) {
    SCOPED_TRACE(kind.name);
    fake_input f{"lava \r\n\n last"};
    reply_input in = reading(f, kind);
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
}

// Two programs reading one input, as `{ worldgen; worldgen; } < replies` does: each reply's
// line is read to its terminator and no further, however the input hands it over, so the
// next program starts at the next line.
TEST(Ask, LeavesTheInputJustAfterEachLine) {
  const std::size_t chunk = reply_chunk;
  const std::string long_type(3 * chunk + 5, 'x');
  const struct {
    const char* name;
    std::string replies;        // the first program's
    std::string first, second;  // as it reads them
  } cases[] = {
      {"short lines", "regular\n30\n", "regular", "30"},
      {"CR LF", "regular\r\n30\r\n", "regular", "30"},
      {"empty lines", "\n\n", "", ""},
      {"a line longer than a read", long_type + "\n30\n", long_type.substr(0, longest_kept_reply),
       "30"},
      {"a size a read long", "x\n" + std::string(chunk, '0') + "\n", "x", std::string(chunk, '0')},
      {"a size a byte short of a read", "x\n" + std::string(chunk - 1, '0') + "\n", "x",
       std::string(chunk - 1, '0')},
      {"a CR ending a read", "x\n" + std::string(chunk - 1, '0') + "\r\n", "x",
       std::string(chunk - 1, '0')},
  };
  const std::string next = "lava\r\n40\n";  // the next program's
  for (const kind_of_input& kind : kinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << c.name);
      fake_input f{c.replies + next};
      std::ostringstream out;
      {
        reply_input first = reading(f, kind);
        EXPECT_EQ(c.first, text_of(ask(worldtype_prompt, first, out)));
        EXPECT_EQ(c.second, text_of(ask(worldsize_prompt, first, out)));
        EXPECT_EQ(c.replies.size(), f.taken) << "the next program's replies must be left";
      }
      reply_input second = reading(f, kind);
      EXPECT_EQ("lava", text_of(ask(worldtype_prompt, second, out)));
      const auto size = ask(worldsize_prompt, second, out);
      ASSERT_TRUE(size);
      EXPECT_EQ(40, size->worldsize);
      EXPECT_EQ(std::nullopt, ask(worldtype_prompt, second, out));
      EXPECT_EQ(f.bytes.size(), f.taken);
    }
  }
}

// Once the input has ended it stays ended, as a terminal's Ctrl-D does: the size question after
// a world type ended by Ctrl-D is not read from the terminal again.
TEST(Ask, AnEndedInputIsNotReadAgain) {
  const std::string typed[] = {"lava", "", "64\n"};  // Ctrl-D after "lava", then a line
  std::size_t next = 0, reads = 0;
  reply_input in;
  in.kind = input_kind::terminal;
  in.read = [&](char* buffer, std::size_t size) {
    ++reads;
    if (next == std::size(typed)) return std::size_t{0};
    const std::string& line = typed[next++];
    return line.copy(buffer, size);
  };
  std::ostringstream out;
  EXPECT_EQ("lava", text_of(ask(worldtype_prompt, in, out)));
  EXPECT_EQ(std::nullopt, ask(worldsize_prompt, in, out));
  EXPECT_EQ(2u, reads);
}

// Lines far longer than anything kept (tens of reads each, a few hundred KiB in all, so that
// the test stays quick under an emulator): the world type keeps its start, the size is read
// from the whole line as it streams, and the next line starts where the newline was. Around the
// kept length, a CR before the newline still belongs to the terminator.
TEST(Ask, LongLinesAreReadWholeInConstantMemory) {
  const std::size_t kept = longest_kept_reply;
  const std::size_t far = 16 * std::max(kept, reply_chunk);
  const std::string long_type = "regular" + std::string(3 * far, 'x');
  const std::string long_size = std::string(2 * far, ' ') + "+" + std::string(3 * far, '0') +
                                "1_024" + std::string(far, '\t');
  const std::string exactly_kept(kept, 'y');
  const std::string input = long_type + "\n" + long_size + "\r\n" + exactly_kept + "\r\n" +
                            exactly_kept + "z\r\n" + std::string(5 * far, '9') + "x\n";
  for (const kind_of_input& kind : kinds) {
    SCOPED_TRACE(kind.name);
    fake_input f{input};
    reply_input in = reading(f, kind);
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
}

// A size reply read in pieces: an underscore, a digit, a blank or a CR at each position around
// the end of a read (and of the text kept), where the reader goes on from one piece to the next.
TEST(Ask, SizeRepliesAcrossTheEndOfARead) {
  const std::size_t edges[] = {reply_chunk, 2 * reply_chunk, longest_kept_reply};
  for (const std::size_t edge : edges) {
    for (std::size_t at = edge - 3; at <= edge + 3; ++at) {
      // Each line has its telling byte at `at`: counted from the line's start, where every
      // read of it starts too.
      const struct {
        const char* name;
        std::string line;
        std::optional<long long> want;
      } cases[] = {
          {"an underscore between digits", std::string(at - 1, '0') + "1_5", 15},
          {"an underscore ending the line", std::string(at, '0') + "_", std::nullopt},
          {"an underscore after an underscore", std::string(at - 1, '0') + "__5", std::nullopt},
          {"a digit ending the line", std::string(at, ' ') + "7", 7},
          {"a digit after an underscore", std::string(at - 2, '0') + "1_2", 12},
          {"a blank between digits", std::string(at - 1, '0') + "1 2", std::nullopt},
          {"a blank ending the line", std::string(at - 1, '0') + "6 ", 6},
          {"a blank before the digits", std::string(at + 1, ' ') + "8", 8},
          {"a CR before the LF", std::string(at - 1, '0') + "3\r", 3},
          {"a CR inside the line", std::string(at - 1, '0') + "3\r3", std::nullopt},
      };
      for (const auto& c : cases) {
        std::string want_text = c.line;
        if (want_text.back() == '\r') want_text.pop_back();
        want_text.resize(std::min(want_text.size(), longest_kept_reply));
        for (const kind_of_input& kind : kinds) {
          SCOPED_TRACE(testing::Message() << c.name << " at " << at << ", " << kind.name);
          fake_input f{c.line + "\nnext\n"};
          reply_input in = reading(f, kind);
          std::ostringstream out;
          const auto size = ask(worldsize_prompt, in, out);
          ASSERT_TRUE(size);
          EXPECT_EQ(c.want, size->worldsize);
          EXPECT_EQ(want_text, size->text);
          EXPECT_EQ(c.line.size() + 1, f.taken);
          EXPECT_EQ("next", text_of(ask(worldtype_prompt, in, out)));
        }
      }
    }
  }
}

TEST(FailureLine, IsOneLineWhateverTheMessageHolds) {
  EXPECT_EQ("worldgen: plain", failure_line("plain"));
  EXPECT_EQ("worldgen: cannot create a picture file in /tmp/a\\nb\\tc\\x1b[31m\\x7f (TMPDIR)",
            failure_line("cannot create a picture file in /tmp/a\nb\tc\x1b[31m\x7f (TMPDIR)"));
  EXPECT_EQ("worldgen: caf\xc3\xa9 \\x00", failure_line(std::string("caf\xc3\xa9 \0", 7)));
}

}  // namespace
