// Linux: one call marks every descriptor from 3 on close-on-exec, at a cost that follows the
// descriptors open, not the limit on them (close_range, kernel 5.11 on). Before that kernel,
// those /proc lists; where /proc is not mounted either, every number up to the limit.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "viewer/viewer_descriptors.h"

namespace {

// CLOSE_RANGE_CLOEXEC, which the kernel headers of older systems lack.
constexpr unsigned close_range_cloexec = 1u << 2;

void close_on_exec(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFD);
  if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

bool close_on_exec_as_listed() {
  DIR* const listing = opendir("/proc/self/fd");
  if (listing == nullptr) return false;
  const int own = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    char* end = nullptr;
    const long descriptor = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && descriptor > 2 && descriptor != own)
      close_on_exec(static_cast<int>(descriptor));
  }
  closedir(listing);
  return true;
}

}  // namespace

int keep_only_standard_streams(posix_spawn_file_actions_t&, int&, bool) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, close_range_cloexec) == 0) return 0;
#endif
  if (close_on_exec_as_listed()) return 0;
  // Linux's limit is always a number (at most fs.nr_open), never RLIM_INFINITY.
  rlimit limit{};
  const rlim_t end = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  for (rlim_t descriptor = 3; descriptor < end; ++descriptor)
    close_on_exec(static_cast<int>(descriptor));
  return 0;
}
