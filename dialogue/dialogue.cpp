#include "dialogue/dialogue.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace {

// The system's word for the last failure, or `otherwise` where it left none.
std::string system_error(int error, const char* otherwise) {
  return error != 0 ? std::strerror(error) : otherwise;
}

}  // namespace

std::optional<std::string> ask(std::string_view prompt, std::istream& in, std::ostream& out) {
  errno = 0;
  // A question no one can see must not be answered: stop before any work is done.
  if (!(out << prompt << std::flush))
    throw std::runtime_error("cannot write the question: " + system_error(errno, "write error"));
  std::string reply;
  errno = 0;
  if (!std::getline(in, reply)) {
    if (in.bad())
      throw std::runtime_error("cannot read the reply: " + system_error(errno, "read error"));
    return std::nullopt;  // nothing at all before end of input
  }
  if (!reply.empty() && reply.back() == '\r') reply.pop_back();
  return reply;
}

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<long long> parse_worldsize(std::string_view reply) {
  while (!reply.empty() && is_blank(reply.front())) reply.remove_prefix(1);
  while (!reply.empty() && is_blank(reply.back())) reply.remove_suffix(1);
  bool negative = false;
  if (!reply.empty() && (reply.front() == '+' || reply.front() == '-')) {
    negative = reply.front() == '-';
    reply.remove_prefix(1);
  }
  if (reply.empty() || !is_digit(reply.front()) || !is_digit(reply.back())) return std::nullopt;

  // Accumulate the magnitude as unsigned, saturating, so that huge replies cannot overflow.
  constexpr auto limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  unsigned long long magnitude = 0;
  for (std::size_t k = 0; k < reply.size(); ++k) {
    const char c = reply[k];
    if (c == '_') {
      if (!is_digit(reply[k + 1]) || !is_digit(reply[k - 1])) return std::nullopt;
      continue;
    }
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit + 1 : magnitude * 10 + digit;
  }
  if (magnitude > limit) {
    return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
  }
  const auto value = static_cast<long long>(magnitude);
  return negative ? -value : value;
}
