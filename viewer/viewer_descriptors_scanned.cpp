// Other systems (the BSDs): no call marks or closes a range of descriptors for a new program
// alone everywhere, nor lists them everywhere (FreeBSD's /dev/fd shows 0-2 only, without
// fdescfs), so every number from 3 to the limit on descriptors is looked at, a block at a time:
// poll() says POLLNVAL of a number that is not open, and each open one is marked close-on-exec.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "viewer/viewer_descriptors.h"

int keep_only_standard_streams(posix_spawn_file_actions_t&, int&, bool) {
  // A limit the system does not state (an unlimited one) is taken as a million descriptors.
  const long stated = sysconf(_SC_OPEN_MAX);
  const int end = stated > 0 && stated < INT_MAX ? static_cast<int>(stated) : 1 << 20;
  constexpr int block = 256;
  pollfd numbers[block];
  for (int first = 3; first < end; first += block) {
    const int count = std::min(block, end - first);
    for (int k = 0; k < count; ++k) numbers[k] = {first + k, 0, 0};
    int ready;
    do {
      ready = poll(numbers, static_cast<nfds_t>(count), 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    for (int k = 0; k < count; ++k) {
      if ((numbers[k].revents & POLLNVAL) != 0) continue;
      const int flags = fcntl(numbers[k].fd, F_GETFD);
      if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
        fcntl(numbers[k].fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  return 0;
}
