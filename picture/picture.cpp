#include "picture/picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "picture/platform.h"
#include "picture/png.h"

[[noreturn]] void fail_with_system_error(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

std::filesystem::path save_picture(const colorimage& image) {
  std::filesystem::path path;
  std::FILE* file = create_private_file(path);
  try {
    write_png(image, [&](const std::uint8_t* data, std::size_t size) {
      errno = 0;
      if (std::fwrite(data, 1, size, file) != size)  // C says nothing of errno; POSIX does
        fail_with_system_error("cannot write the picture file " + path.string(),
                               errno != 0 ? errno : EIO);
    });
  } catch (...) {
    std::fclose(file);
    std::filesystem::remove(path);
    keep_finished_file();
    throw;
  }
  if (std::fclose(file) != 0) {
    const int saved = errno;
    std::filesystem::remove(path);
    keep_finished_file();
    fail_with_system_error("cannot write the picture file " + path.string(), saved);
  }
  keep_finished_file();
  return path;
}
