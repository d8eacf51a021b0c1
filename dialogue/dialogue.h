#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view worldtype_prompt =
    "Would you like \"lava\" or \"regular\"? (Type anything else for random colours)  ";
inline constexpr std::string_view worldsize_prompt = "How big would you like your world (in px)?";

// What the user typed at a question, read in constant memory however long the line.
struct reply {
  // The line without its terminator ("\n" or "\r\n"); of a longer line, its first
  // `longest_kept_reply` bytes. A world type matters only as "regular", "lava" or anything
  // else, and no cut line can be either of the first two.
  std::string text;
  std::optional<long long> worldsize;  // the whole line read as a size (parse_worldsize)
};
inline constexpr std::size_t longest_kept_reply = 4096;

// Standard input as the replies are read from it. What follows a reply's line is left for
// whoever reads next (`{ worldgen; worldgen; } < replies`), so what reading may do depends on
// the kind of input: a file is read ahead and moved back, a pipe only up to the newline, a
// terminal as typed, a line at most a read. The program's own comes from standard_input();
// tests make others.
enum class input_kind { terminal, file, pipe };
struct reply_input {
  input_kind kind = input_kind::pipe;
  // Reads up to `size` bytes (at most reply_chunk) into `buffer`: how many, 0 at the end of the
  // input. Throws std::runtime_error with the system's reason when the input cannot be read.
  std::function<std::size_t(char* buffer, std::size_t size)> read;
  // A file: moves the input back over the last `count` bytes read. Throws as read does.
  std::function<void(std::size_t count)> unread;
  // A pipe, where the system can look into one (may be empty): copies up to `size` bytes (at
  // most reply_chunk) waiting in it into `buffer` without taking them; how many, 0 if none are
  // waiting yet.
  std::function<std::size_t(char* buffer, std::size_t size)> peek;
  // Once the input has ended it is not read again, as a terminal would give more after Ctrl-D.
  bool ended = false;
};
// The most one read asks for: a reply longer than this is read in pieces.
inline constexpr std::size_t reply_chunk = 4096;

// The program's standard input, by its kind (console_<platform>.cpp). What looking into a pipe
// takes (two descriptors on Linux) is held until the last copy of it goes.
reply_input standard_input();

// Writes the prompt without a line break, flushes it, and reads one line as the reply, leaving
// the input just after the line's terminator. A last line without a terminator is a reply too;
// nullopt means the input ended before any character of a reply. An endless line is read until
// the run is interrupted, without growing. Throws std::runtime_error with the system's reason
// if the prompt cannot be written or the input cannot be read.
std::optional<reply> ask(std::string_view prompt, reply_input& in, std::ostream& out);

// A whole number: ASCII blanks around it, an optional sign, decimal digits with single
// underscores between them, leading zeros allowed. nullopt for anything else. A value beyond
// the range of long long saturates: no grid of that size can exist either way.
std::optional<long long> parse_worldsize(std::string_view reply);

// The failure report for the console: "worldgen: " and the message, with control characters
// (a newline in a TMPDIR, say) written as escapes, so that it is always exactly one line.
std::string failure_line(std::string_view message);

// Whether both standard output and standard error are terminals: then a question left open
// when the input ended is on the line where the failure report would begin.
bool console_is_terminal();

// After a failure's report: where the console is the program's own and closes with it (a
// double-click in Windows' Explorer, its Start menu), "Press Enter to close." and a wait for
// Enter from the console itself, so that the report can be read. Elsewhere, and on POSIX (where
// the menu entry's command waits the same way), nothing.
void hold_failure_on_screen();
