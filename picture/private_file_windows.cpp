#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <string>

#include "common/system_error.h"
#include "picture/private_file.h"

// Windows delivers Ctrl+C and a console's closing to a handler thread while the writer still
// holds the file open and deny-shared, so the handler could not remove it: nothing is armed,
// and an interrupted run there can leave its unfinished file behind. Failures remove it.

private_file::private_file(const char* suffix) {
  // Absolute, so that the path handed to the viewer is always the same file.
  const std::filesystem::path directory =
      std::filesystem::absolute(std::filesystem::temp_directory_path());
  // The per-user temporary directory is private already; _O_EXCL still refuses to reuse a name,
  // and _SH_DENYRW keeps others out while the file is open.
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path name =
        directory / ("worldgen-" + std::to_string(device()) + std::to_string(device()) + suffix);
    int fd = -1;
    const errno_t error = _wsopen_s(&fd, name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                                    _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (error == EEXIST) continue;
    if (error != 0)
      fail_with_system_error("cannot create a picture file in " + directory.string(), error);
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) {  // no object, so no destructor: undo by hand
      const int saved = errno;
      _close(fd);
      std::error_code ignored;
      std::filesystem::remove(name, ignored);
      fail_with_system_error("cannot open the picture file " + name.string(), saved);
    }
    path_ = name;
    return;
  }
  fail_with_system_error("cannot create a picture file in " + directory.string(), EEXIST);
}

private_file::~private_file() {
  if (!ours_) return;
  if (stream_ != nullptr) std::fclose(stream_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void private_file::finish() {
  std::FILE* const stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0)
    fail_with_system_error("cannot write the picture file " + path_.string(), errno);
}

std::filesystem::path private_file::hand_on() {
  if (ours_ && stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  ours_ = false;
  return path_;
}
