#include "viewer/viewer_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "viewer/viewer.h"
#include "viewer/viewer_descriptors.h"

extern char** environ;

namespace {

constexpr const char* viewer = desktop_viewer;

// The first executable regular file called `name` in the directories of PATH, as a shell
// would find it, or "" when there is none. Searched here rather than left to posix_spawnp, so
// that a missing viewer is known for certain before anything is started: not every system
// (an emulator, an older C library) reports a failed exec from posix_spawnp.
std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = directories.substr(start, end - start);
    start = end + 1;
    if (directory.empty()) continue;
    const std::string candidate = directory + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// A pipe or a socket, or no stderr at all.
bool stderr_is_read_to_its_end() {
  struct stat info {};
  if (fstat(2, &info) != 0) return true;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

}  // namespace

void show_picture(private_file file) {
  const std::string program = find_on_path(viewer);
  if (program.empty())
    throw std::runtime_error(std::string("cannot start the image viewer (") + viewer +
                             "): not found on PATH; the picture is at " + file.hand_on().string());
  // The path travels as one argument vector entry: no shell ever parses it.
  std::string argument = file.path().string();
  char* argv[] = {const_cast<char*>(viewer), argument.data(), nullptr};
  // The viewer gets neither the rest of our input nor our output: whoever reads this program's
  // output must not wait for the viewer to close. Its errors still show on a terminal or in a
  // file; a pipe or a socket on stderr means someone reads it to its end (`2>&1 | tee`, a
  // captured run), who would wait for the viewer too: it gets nothing then. Nor does it get any
  // other descriptor, for the same reason: a caller's `exec 4>&1` inside a capture would be
  // waited for just as well.
  const bool stderr_passed = !stderr_is_read_to_its_end();
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
  if (!stderr_passed) posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
  // A session of its own: when this program ends, the terminal it ran in may hang up at once
  // (xterm -e, a menu entry's terminal, a tmux pane), and its SIGHUP goes to this program's
  // session; so do Ctrl-C and Ctrl-\ to its process group. The viewer must see none of them.
  // Where the C library lacks the flag, a process group of its own keeps the terminal's signals
  // away too. It starts with no signal blocked, whatever this program blocks (every one, just
  // below): where /bin/sh is bash, xdg-open passes its mask on to the viewer, which no Ctrl-C,
  // kill or logout would close then. And every signal is at its default action: one the caller
  // ignored (nohup's SIGHUP, a parent's SIGPIPE or SIGINT) would stay ignored through exec.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, every;
  sigemptyset(&none);
  sigfillset(&every);
  // Never anything but their default, and a request for them is refused by some systems.
  sigdelset(&every, SIGKILL);
  sigdelset(&every, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &every);
#ifdef POSIX_SPAWN_SETSID
  int flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#else
  posix_spawnattr_setpgroup(&attributes, 0);
  int flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#endif
  const int closing = keep_only_standard_streams(streams, flags, stderr_passed);
  posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
  // Once the viewer is started the picture is its own: no signal may end the run in between
  // and have the picture removed under it. They wait until it is handed on, then act as they
  // would have.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  pid_t pid;
  // Not waited for: the viewer may stay open long after this program has done its work.
  const int error = closing != 0
                        ? closing
                        : posix_spawn(&pid, program.c_str(), &streams, &attributes, argv, environ);
  // Started or not, the picture is someone else's now: the viewer's, or the user's to open.
  const std::filesystem::path picture = file.hand_on();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&streams);
  if (error != 0)
    throw std::runtime_error("cannot start the image viewer " + program + ": " +
                             std::strerror(error) + "; the picture is at " + picture.string());
}
