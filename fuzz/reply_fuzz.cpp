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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  std::ostringstream out;
  const auto worldtype = ask(worldtype_prompt, in, out);
  const auto reply = ask(worldsize_prompt, in, out);
  if (!worldtype && reply) std::abort();  // no second reply once the input has ended
  if (worldtype && worldtype->find('\n') != std::string::npos) std::abort();

  // Parse both lines as sizes: the world type is any text, which makes it a size probe too.
  for (const auto& text : {worldtype, reply}) {
    if (!text) continue;
    const auto parsed = parse_worldsize(*text);
    const reading want = read_by_grammar(*text);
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
