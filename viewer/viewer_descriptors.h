#pragma once

#include <spawn.h>

// What keeps every descriptor but 0-2 from the viewer, whatever this program was started with
// (a caller's capture left open on 4, say) or holds itself: any the viewer got it would hold
// open after this program ends, and a caller reading a pipe to its end would wait for it.
// `actions` already sets 0-2 where they change; `stderr_passed`: descriptor 2 goes to the viewer
// as it is. Adds what the system needs to `actions` and `flags` (the spawn's flags), or marks
// this program's own descriptors close-on-exec, which changes nothing for it: it starts no other
// program and only returns after the spawn. Returns 0 or the system's error number. One
// implementation per system: viewer_descriptors_<linux, macos or scanned>.cpp. Internal to
// viewer/.
int keep_only_standard_streams(posix_spawn_file_actions_t& actions, int& flags, bool stderr_passed);
