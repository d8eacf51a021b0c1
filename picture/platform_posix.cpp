#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include "picture/picture.h"
#include "picture/platform.h"

extern char** environ;

namespace {

#ifdef __APPLE__
constexpr const char* viewer = "open";
#else
constexpr const char* viewer = "xdg-open";
#endif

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

// The file being written, for the signal handler: plain bytes and a flag, nothing that needs
// more than an async-signal-safe unlink.
std::array<char, 4096> unfinished_file{};
volatile std::sig_atomic_t unfinished = 0;

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[std::size(interrupts)];

extern "C" void remove_unfinished_file(int signal) {
  if (unfinished) unlink(unfinished_file.data());
  // SA_RESETHAND has restored the default action: once this returns, the signal ends the run
  // with its usual status.
  raise(signal);
}

void remove_if_interrupted() {
  struct sigaction action {};
  action.sa_handler = remove_unfinished_file;
  sigemptyset(&action.sa_mask);
  for (const int signal : interrupts) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESETHAND;
  for (std::size_t k = 0; k < std::size(interrupts); ++k) {
    sigaction(interrupts[k], nullptr, &previous_actions[k]);
    // A signal the run was started ignoring (nohup, a background job) stays ignored.
    if (previous_actions[k].sa_handler != SIG_IGN) sigaction(interrupts[k], &action, nullptr);
  }
}

}  // namespace

std::FILE* create_private_file(std::filesystem::path& path) {
  // TMPDIR as other tools read it: unset or empty means /tmp. Made absolute, so that the path
  // handed to the viewer can never be read as an option.
  const char* tmpdir = std::getenv("TMPDIR");
  const bool from_tmpdir = tmpdir != nullptr && *tmpdir != '\0';
  std::error_code ignored;
  const std::filesystem::path directory =
      std::filesystem::absolute(from_tmpdir ? tmpdir : "/tmp", ignored);
  remove_if_interrupted();
  // mkstemps: O_CREAT | O_EXCL, mode 0600, random name, and no symlink is ever followed.
  std::string name = (directory / "worldgen-XXXXXX.png").string();
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0) {
    const int error = errno;
    keep_finished_file();
    fail_with_system_error(
        "cannot create a picture file in " + directory.string() + (from_tmpdir ? " (TMPDIR)" : ""),
        error);
  }
  path = name;
  if (name.size() < unfinished_file.size()) {
    std::memcpy(unfinished_file.data(), name.c_str(), name.size() + 1);
    unfinished = 1;
  }
  if (std::FILE* file = fdopen(fd, "wb")) return file;
  const int saved = errno;
  close(fd);
  std::filesystem::remove(path);
  keep_finished_file();
  fail_with_system_error("cannot open the picture file " + name, saved);
}

void keep_finished_file() {
  unfinished = 0;
  for (std::size_t k = 0; k < std::size(interrupts); ++k)
    sigaction(interrupts[k], &previous_actions[k], nullptr);
}

void show_picture(const std::filesystem::path& file) {
  const auto cannot_start = [&](const std::string& why) {
    throw std::runtime_error(std::string("cannot start the image viewer (") + viewer + "): " + why +
                             "; the picture is at " + file.string());
  };
  const std::string program = find_on_path(viewer);
  if (program.empty()) cannot_start("not found on PATH");
  // The path travels as one argument vector entry: no shell ever parses it.
  std::string argument = file.string();
  char* argv[] = {const_cast<char*>(viewer), argument.data(), nullptr};
  // The viewer gets neither the rest of our input nor our output: whoever reads this program's
  // output must not wait for the viewer to close. Its errors still show.
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // Not waited for: the viewer may stay open long after this program has done its work.
  const int error = posix_spawn(&pid, program.c_str(), &streams, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&streams);
  if (error != 0) cannot_start(std::strerror(error));
}
