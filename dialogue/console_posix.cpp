#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/system_error.h"
#include "dialogue/dialogue.h"
#include "dialogue/pipe_peek.h"

bool console_is_terminal() { return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1; }

// A terminal opened for this program alone is the desktop entry's, whose command waits.
void hold_failure_on_screen() {}

reply_input standard_input() {
  reply_input in;
  in.read = [](char* buffer, std::size_t size) {
    // Through a piece of known size, so that the fortified C library checks each read's bounds
    // (a caller asks for reply_chunk at most).
    char piece[reply_chunk];
    for (;;) {
      const ssize_t got = read(STDIN_FILENO, piece, size);
      if (got >= 0) {
        std::memcpy(buffer, piece, static_cast<std::size_t>(got));
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) fail_with_system_error("cannot read the reply", errno, "read error");
    }
  };
  // A terminal in its usual line mode hands over a line at most, whatever a read asks for; one
  // in raw mode gives whatever was typed, so it is read as a pipe is.
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ICANON) != 0) {
    in.kind = input_kind::terminal;
  } else if (lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0) {
    in.kind = input_kind::file;
    in.unread = [](std::size_t count) {
      if (lseek(STDIN_FILENO, -static_cast<off_t>(count), SEEK_CUR) < 0)
        fail_with_system_error("cannot read the reply", errno, "seek error");
    };
  } else {
    in.kind = input_kind::pipe;
    in.peek = stdin_pipe_peek();
  }
  return in;
}
