// The stand-in image viewer of the end-to-end tests on POSIX systems, as the program starts it
// (stand_in_viewer_posix.cpp copies it first on PATH under the viewer's name). Before anything
// else runs in it, and before it opens anything, it notes what it was started with: the signals
// blocked, those ignored, and the descriptors open. It writes them to the path in
// WORLDGEN_TEST_SHOWN with ".inherited" added, renamed into place when whole, one line each:
//   blocked: <signal numbers>
//   ignored: <signal numbers>
//   descriptors: <numbers>
// Then it runs the stand-in's script, that path with ".sh" added, through /bin/sh with its own
// arguments: the script copies the picture, as the stand-in always did. Only ignored signals are
// noted of the dispositions: exec resets every caught one to its default, so a handler seen
// here is this program's own runtime's (a sanitizer's), never one it was handed.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// From the system's list of them where there is one (Linux's /proc, macOS's /dev/fd), leaving
// out the list's own; else every number up to a bound that the tests' descriptors lie below.
std::vector<int> open_descriptors() {
  std::vector<int> open;
  for (const char* listed : {"/proc/self/fd", "/dev/fd"}) {
    DIR* const listing = opendir(listed);
    if (listing == nullptr) continue;
    const int own = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
      char* end = nullptr;
      const long descriptor = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && descriptor != own)
        open.push_back(static_cast<int>(descriptor));
    }
    closedir(listing);
    return open;
  }
  for (int descriptor = 0; descriptor < 4096; ++descriptor)
    if (fcntl(descriptor, F_GETFD) >= 0) open.push_back(descriptor);
  return open;
}

std::string numbers(const std::vector<int>& list) {
  std::string text;
  // Piece by piece: GCC 12 warns of a false overlap in " " + std::to_string(number).
  for (const int number : list) {
    text += ' ';
    text += std::to_string(number);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> descriptors = open_descriptors();
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  std::vector<int> blocked, ignored;
  for (int number = 1; number < NSIG; ++number) {
    if (sigismember(&mask, number) == 1) blocked.push_back(number);
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
        action.sa_handler == SIG_IGN)
      ignored.push_back(number);
  }
  const char* shown = std::getenv("WORLDGEN_TEST_SHOWN");
  if (shown == nullptr) return 2;
  const std::string record = std::string(shown) + ".inherited";
  std::ofstream(record + ".part") << "blocked:" << numbers(blocked)
                                  << "\nignored:" << numbers(ignored)
                                  << "\ndescriptors:" << numbers(descriptors) << "\n";
  std::rename((record + ".part").c_str(), record.c_str());
  std::string script = std::string(shown) + ".sh", shell = "sh";
  std::vector<char*> arguments{shell.data(), script.data()};
  for (int k = 1; k < argc; ++k) arguments.push_back(argv[k]);
  arguments.push_back(nullptr);
  execv("/bin/sh", arguments.data());
  return 127;
}
