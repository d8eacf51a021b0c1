// libFuzzer target for the two replies: the input is what a user types at both prompts.
// Checks, beyond crashes and undefined behaviour, that the size parser accepts exactly the
// grammar [blanks] [sign] digits(_digits)* [blanks] and reads the value it spells, and that
// the replies are read to the end of their lines and no further, from a file, a pipe and a
// terminal alike.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/dialogue.h"

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool digit(char c) { return c >= '0' && c <= '9'; }

// A second reading of the grammar: returns the digits with the underscores taken out, or no
// value when the reply is not in the grammar. Its states are the parser's own, written again
// over the whole reply at once, so what it checks of acceptance is the parser's transitions (a
// slip in one of the two), not its reading of the grammar. The value is where the two differ:
// kept here as the digits' text and compared as text against the bound, where the parser
// accumulates and saturates a number a piece at a time.
struct reading {
  bool accepted = false;
  bool negative = false;
  std::string digits;
};

reading read_by_grammar(std::string_view s) {
  enum { lead, sign, number, underscore, trail } state = lead;
  reading r;
  for (char c : s) {
    switch (state) {
      case lead:
        if (blank(c)) continue;
        if (c == '+' || c == '-') {
          r.negative = c == '-';
          state = sign;
          continue;
        }
        if (digit(c)) {
          r.digits += c;
          state = number;
          continue;
        }
        return {};
      case sign:
        if (digit(c)) {
          r.digits += c;
          state = number;
          continue;
        }
        return {};
      case number:
        if (digit(c)) {
          r.digits += c;
          continue;
        }
        if (c == '_') {
          state = underscore;
          continue;
        }
        if (blank(c)) {
          state = trail;
          continue;
        }
        return {};
      case underscore:
        if (digit(c)) {
          r.digits += c;
          state = number;
          continue;
        }
        return {};
      case trail:
        if (blank(c)) continue;
        return {};
    }
  }
  r.accepted = state == number || state == trail;
  return r;
}

// The lines as the input spells them: up to each newline, without a CR just before it; a last
// line without a newline counts when it is not empty. `ends` gets where each line's terminator
// ends.
std::vector<std::string> lines_of(const std::string& input, std::vector<std::size_t>& ends) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    const bool terminated = end != std::string::npos;
    if (!terminated) end = input.size();
    std::string line = input.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
    ends.push_back(std::min(start, input.size()));
  }
  return lines;
}

// The input handed over as each kind of input does, with how far the system's position has
// gone: a file reads ahead and takes back, a pipe is looked into `waiting` bytes at a time (or
// not at all), a terminal gives a line at most.
struct source {
  const std::string& bytes;
  std::size_t taken = 0, last_read = 0;
};

reply_input input_from(source& s, input_kind kind, std::size_t waiting) {
  reply_input in;
  in.kind = kind;
  in.read = [&s, kind](char* buffer, std::size_t size) {
    std::size_t n = std::min(size, s.bytes.size() - s.taken);
    const std::size_t newline = s.bytes.find('\n', s.taken);
    if (kind == input_kind::terminal && newline != std::string::npos)
      n = std::min(n, newline + 1 - s.taken);
    s.bytes.copy(buffer, n, s.taken);
    s.taken += n;
    s.last_read = n;
    return n;
  };
  in.unread = [&s](std::size_t count) {
    if (count > s.last_read) std::abort();  // more than the last read gave
    s.taken -= count;
    s.last_read = 0;
  };
  if (waiting > 0)
    in.peek = [&s, waiting](char* buffer, std::size_t size) {
      return s.bytes.copy(buffer, std::min({size, waiting, s.bytes.size() - s.taken}), s.taken);
    };
  return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::size_t> ends;
  const std::vector<std::string> lines = lines_of(input, ends);
  const struct {
    input_kind kind;
    std::size_t waiting;
  } kinds[] = {{input_kind::file, 0},
               {input_kind::terminal, 0},
               {input_kind::pipe, 0},
               {input_kind::pipe, 5},
               {input_kind::pipe, reply_chunk}};
  for (const auto& how : kinds) {
    source from{input};
    reply_input in = input_from(from, how.kind, how.waiting);
    std::ostringstream out;
    for (std::size_t k = 0; k < 2; ++k) {
      const auto answer = ask(k == 0 ? worldtype_prompt : worldsize_prompt, in, out);
      if (answer.has_value() != (k < lines.size())) std::abort();  // a reply exactly per line
      // Read to the end of the line's terminator, never into the next line.
      if (from.taken != (k < lines.size() ? ends[k] : input.size())) std::abort();
      if (!answer) continue;
      // The text kept is the line's start; the size is read from the whole line.
      if (answer->text != lines[k].substr(0, longest_kept_reply)) std::abort();
      if (answer->worldsize != parse_worldsize(lines[k])) std::abort();
    }
  }

  // Every line is also a probe of the size parser: a world type is any text.
  for (std::size_t k = 0; k < 2 && k < lines.size(); ++k) {
    const auto parsed = parse_worldsize(lines[k]);
    const reading want = read_by_grammar(lines[k]);
    if (parsed.has_value() != want.accepted) std::abort();  // refused by one, accepted by other
    if (!parsed) continue;
    // The value: exact when it fits, saturated to the bound of its sign when it does not.
    std::string_view digits = want.digits;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    const std::string_view most = "9223372036854775807";
    const bool fits =
        digits.size() < most.size() || (digits.size() == most.size() && digits <= most);
    if (fits) {
      const long long magnitude = std::stoll(std::string(digits));
      if (*parsed != (want.negative ? -magnitude : magnitude)) std::abort();
    } else if (*parsed != (want.negative ? std::numeric_limits<long long>::min()
                                         : std::numeric_limits<long long>::max())) {
      std::abort();
    }
  }
  return 0;
}
