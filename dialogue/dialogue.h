#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view worldtype_prompt =
    "Would you like \"lava\" or \"regular\"? (Type anything else for random colours)  ";
inline constexpr std::string_view worldsize_prompt = "How big would you like your world (in px)?";

// Writes the prompt without a line break, flushes it, and reads one line as the reply, without
// its terminator ("\n" or "\r\n"). A last line without a terminator is a reply too; nullopt
// means the input ended before any character of a reply. Throws std::runtime_error with the
// system's reason if the prompt cannot be written or the input cannot be read.
std::optional<std::string> ask(std::string_view prompt, std::istream& in, std::ostream& out);

// A whole number: ASCII blanks around it, an optional sign, decimal digits with single
// underscores between them, leading zeros allowed. nullopt for anything else. A value beyond
// the range of long long saturates: no grid of that size can exist either way.
std::optional<long long> parse_worldsize(std::string_view reply);
