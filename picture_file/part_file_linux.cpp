// Linux: renameat2's RENAME_NOREPLACE, and the default actions of signal(7).

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>

#include <cerrno>

#include "picture_file/part_file.h"

int rename_no_replace(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

// Only SIGWINCH: every other signal ends the run, the real-time ones, SIGIO, SIGPWR and
// SIGSTKFLT included.
bool ignored_by_default_here(int signal) { return signal == SIGWINCH; }
