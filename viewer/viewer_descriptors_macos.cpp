// macOS: the spawn closes, in the viewer alone, every descriptor it is not told to keep
// (POSIX_SPAWN_CLOEXEC_DEFAULT): those the actions open stay, and stderr where it is passed as
// it is.

#include "viewer/viewer_descriptors.h"

int keep_only_standard_streams(posix_spawn_file_actions_t& actions, int& flags,
                               bool stderr_passed) {
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return stderr_passed ? posix_spawn_file_actions_addinherit_np(&actions, 2) : 0;
}
