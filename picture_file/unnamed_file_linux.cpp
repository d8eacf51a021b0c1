#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "picture_file/random_name.h"
#include "picture_file/unnamed_file.h"

namespace {

std::string descriptor_path(int file) { return "/proc/self/fd/" + std::to_string(file); }

}  // namespace

int open_unnamed_file(const std::string& directory) {
  // Not O_EXCL: with it the file could never be given a name.
  const int file = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (file < 0) return -1;
  // The name is given through /proc, which a chroot or a sandbox may lack or replace: only
  // where it shows this very file can the name be given once the file is complete.
  struct stat opened {
  }, seen{};
  if (fstat(file, &opened) != 0 || stat(descriptor_path(file).c_str(), &seen) != 0 ||
      opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    close(file);
    return -1;
  }
  return file;
}

int name_unnamed_file(int file, const std::string& start, const char* suffix, std::string& name) {
  // Every byte on the disk before the name: after a power loss as well, the name shows a whole
  // picture or is not there. Without this, ext4 can journal the name before it writes the data
  // it holds back (delayed allocation), and a cut leaves an empty file under it.
  while (fdatasync(file) != 0)
    if (errno != EINTR) return errno;
  const std::string source = descriptor_path(file);
  // 62^6 names: a clash means someone else's file (or a planted one), so a few hundred draws
  // are plenty.
  for (int attempt = 0; attempt < 256; ++attempt) {
    std::string candidate = start + random_name_part() + suffix;
    // linkat never replaces what is there (EEXIST, a dangling link included) and never
    // follows a link at the new name.
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      name = std::move(candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}
