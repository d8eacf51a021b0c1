#include "dialogue/dialogue.h"

#include <cerrno>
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

// The next piece of a reply's line, into `chunk` (reply_chunk bytes): as much as the input
// gives where whatever follows the line can be left unread, else no further than the newline.
std::size_t read_piece(reply_input& in, char* chunk) {
  if (in.kind != input_kind::pipe) return in.read(chunk, reply_chunk);
  // What a pipe gives cannot be put back: take what is known to be the line's, else a byte
  // at a time, as a shell's `read` does.
  std::size_t want = 1;
  const std::size_t waiting = in.peek ? in.peek(chunk, reply_chunk) : 0;
  if (waiting > 0) {
    const std::size_t newline = std::string_view(chunk, waiting).find('\n');
    want = newline == std::string_view::npos ? waiting : newline + 1;
  }
  return in.read(chunk, want);
}

}  // namespace

std::optional<reply> ask(std::string_view prompt, reply_input& in, std::ostream& out) {
  errno = 0;
  // A question no one can see must not be answered: stop before any work is done.
  if (!(out << prompt << std::flush))
    fail_with_system_error("cannot write the question", errno, "write error");
  if (in.ended) return std::nullopt;

  reply answer;
  worldsize_reader size;
  bool any = false, last_was_cr = false;
  char chunk[reply_chunk];
  for (;;) {
    const std::size_t got = read_piece(in, chunk);
    if (got == 0) {
      in.ended = true;
      if (!any) return std::nullopt;  // nothing at all before end of input
      break;
    }
    any = true;
    const std::string_view read(chunk, got);
    const std::size_t newline = read.find('\n');
    const std::string_view piece = read.substr(0, newline);
    if (!piece.empty()) {
      size.take(piece);
      // One byte past the kept length, so that a CR ending a line of exactly that length is
      // still recognised as part of its terminator.
      if (answer.text.size() <= longest_kept_reply)
        answer.text.append(piece.substr(0, longest_kept_reply + 1 - answer.text.size()));
      last_was_cr = piece.back() == '\r';
    }
    if (newline != std::string_view::npos) {
      // Only a file gives more than the line (a terminal gives a line at most), and it can
      // take back what follows.
      if (newline + 1 < got && in.kind == input_kind::file) in.unread(got - newline - 1);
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
