#include "picture/picture.h"

#include <cstdio>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "picture/png.h"

#ifdef _WIN32
#define NOMINMAX
// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <random>
#else
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

#ifndef _WIN32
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
#endif

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// Opens a new file in the temporary directory that no one else can have created or read.
// Returns the stream and fills `path`.
std::FILE* create_private_file(std::filesystem::path& path) {
  const std::filesystem::path directory = std::filesystem::temp_directory_path();
#ifdef _WIN32
  // The per-user temporary directory is private already; _O_EXCL still refuses to reuse a name.
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = directory / ("worldgen-" + std::to_string(device()) + std::to_string(device()) + ".png");
    int fd = -1;
    const errno_t error = _wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                    _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (error == EEXIST) continue;
    if (error != 0) fail("cannot create a picture file in " + directory.string(), error);
    if (std::FILE* file = _fdopen(fd, "wb")) return file;
    const int saved = errno;
    _close(fd);
    std::filesystem::remove(path);
    fail("cannot open the picture file", saved);
  }
  fail("cannot create a picture file in " + directory.string(), EEXIST);
#else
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
#endif
}

}  // namespace

std::filesystem::path save_picture(const colorimage& image) {
  std::filesystem::path path;
  std::FILE* file = create_private_file(path);
  try {
    write_png(image, [&](const std::uint8_t* data, std::size_t size) {
      errno = 0;
      if (std::fwrite(data, 1, size, file) != size)  // C says nothing of errno; POSIX does
        fail("cannot write the picture file " + path.string(), errno != 0 ? errno : EIO);
    });
  } catch (...) {
    std::fclose(file);
    std::filesystem::remove(path);
    throw;
  }
  if (std::fclose(file) != 0) {
    const int saved = errno;
    std::filesystem::remove(path);
    fail("cannot write the picture file " + path.string(), saved);
  }
  return path;
}

void show_picture(const std::filesystem::path& file) {
#ifdef _WIN32
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32)
    throw std::runtime_error("cannot start the image viewer; the picture is at " + file.string());
#else
#ifdef __APPLE__
  const char* viewer = "open";
#else
  const char* viewer = "xdg-open";
#endif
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
#endif
}
