#include "dialogue/dialogue.h"

#include <cerrno>
#include <istream>
#include <limits>
#include <ostream>

#include "common/system_error.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The size grammar read a piece at a time, so that a reply of any length needs no memory:
// [blanks] [sign] digits(_digits)* [blanks].
class worldsize_reader {
 public:
  void take(std::string_view piece) {
    for (const char c : piece) take(c);
  }

  std::optional<long long> value() const {
    if (state_ != number && state_ != trail) return std::nullopt;
    constexpr auto most = std::numeric_limits<long long>::max();
    if (magnitude_ > limit) return negative_ ? std::numeric_limits<long long>::min() : most;
    const auto value = static_cast<long long>(magnitude_);
    return negative_ ? -value : value;
  }

 private:
  // The magnitude is accumulated as unsigned, saturating just past the range of long long.
  static constexpr auto limit =
      static_cast<unsigned long long>(std::numeric_limits<long long>::max());

  void take(char c) {
    switch (state_) {
      case lead:
        if (is_blank(c)) return;
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          state_ = sign;
          return;
        }
        return digit(c);
      case sign:
      case underscore:
        return digit(c);
      case number:
        if (is_digit(c)) return digit(c);
        if (c == '_') {
          state_ = underscore;
        } else {
          state_ = is_blank(c) ? trail : refused;
        }
        return;
      case trail:
        if (!is_blank(c)) state_ = refused;
        return;
      case refused:
        return;
    }
  }

  void digit(char c) {
    if (!is_digit(c)) {
      state_ = refused;
      return;
    }
    const auto d = static_cast<unsigned>(c - '0');
    magnitude_ = magnitude_ > (limit - d) / 10 ? limit + 1 : magnitude_ * 10 + d;
    state_ = number;
  }

  enum { lead, sign, number, underscore, trail, refused } state_ = lead;
  bool negative_ = false;
  unsigned long long magnitude_ = 0;
};

}  // namespace

std::optional<reply> ask(std::string_view prompt, std::istream& in, std::ostream& out) {
  errno = 0;
  // A question no one can see must not be answered: stop before any work is done.
  if (!(out << prompt << std::flush))
    fail_with_system_error("cannot write the question", errno, "write error");

  reply answer;
  worldsize_reader size;
  bool any = false, last_was_cr = false;
  char chunk[4096];
  errno = 0;
  for (;;) {
    // Up to the next newline, a chunk at a time; fails (sets failbit) only when it gets nothing.
    in.get(chunk, sizeof chunk, '\n');
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0) {
      const std::string_view piece(chunk, got);
      any = true;
      size.take(piece);
      // One byte past the kept length, so that a CR ending a line of exactly that length is
      // still recognised as part of its terminator.
      if (answer.text.size() <= longest_kept_reply)
        answer.text.append(piece.substr(0, longest_kept_reply + 1 - answer.text.size()));
      last_was_cr = piece.back() == '\r';
    }
    if (in.bad()) fail_with_system_error("cannot read the reply", errno, "read error");
    if (in.eof()) {
      if (!any) return std::nullopt;  // nothing at all before end of input
      break;
    }
    in.clear();
    // A read error here leaves the stream bad, which the next round reports.
    if (in.peek() == '\n') {
      in.ignore();
      break;
    }
  }
  if (last_was_cr && answer.text.size() <= longest_kept_reply) answer.text.pop_back();
  if (answer.text.size() > longest_kept_reply) answer.text.resize(longest_kept_reply);
  answer.worldsize = size.value();
  return answer;
}

std::optional<long long> parse_worldsize(std::string_view reply) {
  worldsize_reader size;
  size.take(reply);
  return size.value();
}

std::string failure_line(std::string_view message) {
  std::string line = "worldgen: ";
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      line += c;
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      constexpr char hex[] = "0123456789abcdef";
      line += "\\x";
      line += hex[byte >> 4];
      line += hex[byte & 15];
    }
  }
  return line;
}
