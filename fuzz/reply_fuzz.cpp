// libFuzzer target for the two replies: the input is what a user types at both prompts.
// Checks, beyond crashes and undefined behaviour, that the size parser accepts exactly the
// grammar [blanks] [sign] digits(_digits)* [blanks] and reads the value it spells.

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

// An independent reading of the grammar: returns the digits with the underscores taken out,
// or no value when the reply is not in the grammar. Written as a small state machine, unlike
// the parser, so that the two are unlikely to share a mistake.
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
// line without a newline counts when it is not empty.
std::vector<std::string> lines_of(const std::string& input) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    const bool terminated = end != std::string::npos;
    if (!terminated) end = input.size();
    std::string line = input.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::ostringstream out;
  const std::vector<std::string> lines = lines_of(input);
  for (std::size_t k = 0; k < 2; ++k) {
    const auto answer = ask(k == 0 ? worldtype_prompt : worldsize_prompt, in, out);
    if (answer.has_value() != (k < lines.size())) std::abort();  // a reply exactly per line
    if (!answer) continue;
    // The text kept is the line's start; the size is read from the whole line.
    if (answer->text != lines[k].substr(0, longest_kept_reply)) std::abort();
    if (answer->worldsize != parse_worldsize(lines[k])) std::abort();

    // Every line is also a probe of the size parser: a world type is any text.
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
