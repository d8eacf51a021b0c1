// macOS and the BSDs: no rename that refuses to replace a file on every filesystem, and the
// default actions of their signal(3).

#include <signal.h>

#include <cerrno>

#include "picture_file/part_file.h"

int rename_no_replace(const char*, const char*) { return ENOSYS; }

// SIGWINCH, SIGIO and SIGINFO (the terminal's status key): every other signal ends the run.
bool ignored_by_default_here(int signal) {
  return signal == SIGWINCH || signal == SIGIO || signal == SIGINFO;
}
