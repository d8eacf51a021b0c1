#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "dialogue/dialogue.h"
#include "dialogue/pipe_peek.h"

namespace {

// The pipe the input is copied into, closed with the last copy of the peek that looks through
// it: the two descriptors are the peek's only while the replies are read.
struct copy_pipe {
  int ends[2] = {-1, -1};
  copy_pipe() = default;
  copy_pipe(const copy_pipe&) = delete;
  copy_pipe& operator=(const copy_pipe&) = delete;
  ~copy_pipe() {
    for (const int end : ends)
      if (end >= 0) close(end);
  }
};

}  // namespace

std::function<std::size_t(char*, std::size_t)> stdin_pipe_peek() {
  // tee copies between pipes alone: not from a socket or a character device.
  struct stat input {};
  if (fstat(STDIN_FILENO, &input) != 0 || !S_ISFIFO(input.st_mode)) return {};
  auto copy = std::make_shared<copy_pipe>();
  if (pipe2(copy->ends, O_CLOEXEC) != 0) return {};
  // The copy pipe is empty between calls, so a request of a few kilobytes always fits in it.
  return [copy, works = true](char* buffer, std::size_t size) mutable -> std::size_t {
    while (works) {
      // Waits for the first byte, as a read would; 0 at the end of the input.
      const ssize_t copied = tee(STDIN_FILENO, copy->ends[1], size, 0);
      if (copied < 0 && errno == EINTR) continue;
      if (copied <= 0) {
        works = copied == 0;
        return 0;
      }
      // Through a piece of known size, so that the fortified C library checks each read's bounds
      // (tee copies no more than asked for: reply_chunk at most).
      char piece[reply_chunk];
      std::size_t got = 0;
      while (got < static_cast<std::size_t>(copied)) {
        const ssize_t taken = read(copy->ends[0], piece, static_cast<std::size_t>(copied) - got);
        if (taken < 0 && errno == EINTR) continue;
        if (taken <= 0) {
          works = false;  // cannot happen to a pipe of our own; stop looking rather than guess
          return 0;
        }
        std::memcpy(buffer + got, piece, static_cast<std::size_t>(taken));
        got += static_cast<std::size_t>(taken);
      }
      return got;
    }
    return 0;
  };
}
