#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "picture_file/folder_lock.h"

namespace {

// Often enough that the next run goes on within a millisecond of the last one's release.
constexpr auto between_tries = std::chrono::milliseconds(1);

}  // namespace

folder_lock::folder_lock(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;  // a folder we may write in but not read: no lock, as before
  // Tried without blocking, as a blocking flock would wait on a holder that never lets go.
  const auto give_up = std::chrono::steady_clock::now() + wait;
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
