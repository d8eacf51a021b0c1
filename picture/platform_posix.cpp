#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

}  // namespace

std::FILE* create_private_file(std::filesystem::path& path) {
  const std::filesystem::path directory = std::filesystem::temp_directory_path();
  // mkstemps: O_CREAT | O_EXCL, mode 0600, random name, and no symlink is ever followed.
  std::string name = (directory / "worldgen-XXXXXX.png").string();
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0) fail("cannot create a picture file in " + directory.string(), errno);
  path = name;
  if (std::FILE* file = fdopen(fd, "wb")) return file;
  const int saved = errno;
  close(fd);
  std::filesystem::remove(path);
  fail("cannot open the picture file", saved);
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
  pid_t pid;
  // Not waited for: the viewer may stay open long after this program has done its work.
  const int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) cannot_start(std::strerror(error));
}
