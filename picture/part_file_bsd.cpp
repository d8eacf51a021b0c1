// macOS and the BSDs: no rename that refuses to replace a file on every filesystem, and the
// default actions of their signal(3).

#include <signal.h>

#include <cerrno>

#include "picture/part_file.h"

int rename_no_replace(const char*, const char*) { return ENOSYS; }

// Besides POSIX's signals that stop, continue or are ignored, SIGWINCH, SIGIO and SIGINFO (the
// terminal's status key) are ignored by default; every other signal ends the run.
bool ends_by_default(int signal) {
  switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
    case SIGIO:
    case SIGINFO:
      return false;
    default:
      return true;
  }
}
