#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "picture/folder_lock.h"

namespace {

// A run of ours holds the lock for a few milliseconds (its figures, its bands touched, its
// picture's room reserved: under 10 ms at 4096, about 50 ms at 16384 in a folder in memory), so
// dozens started at once all pass within this; a lock held longer is someone else's.
constexpr auto longest_wait = std::chrono::seconds(2);
constexpr auto between_tries = std::chrono::milliseconds(1);

}  // namespace

folder_lock::folder_lock(const std::filesystem::path& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;  // a folder we may write in but not read: no lock, as before
  // Tried without blocking, as a blocking flock would wait on a holder that never lets go.
  const auto give_up = std::chrono::steady_clock::now() + longest_wait;
  for (;;) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      descriptor_ = descriptor;
      return;
    }
    const bool taken = errno == EWOULDBLOCK || errno == EINTR;
    if (!taken || std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(between_tries);
  }
  close(descriptor);  // no locks on this file system, or held past the wait: go on without
}

void folder_lock::release() {
  if (descriptor_ < 0) return;
  close(descriptor_);  // the lock goes with the last descriptor of its open file
  descriptor_ = -1;
}
