#pragma once

// The filesystems and mount namespaces the POSIX end-to-end tests arrange where the system has
// them (Linux, as root: test_mounts_linux.cpp) and cannot elsewhere (test_mounts_none.cpp), so
// that the tests that need them skip there.

#include <filesystem>
#include <string>
#include <vector>

// A tmpfs of 64 KiB, mode 0700, mounted on `folder`; false where none can be.
bool mount_small_filesystem(const std::filesystem::path& folder);
void unmount_small_filesystem(const std::filesystem::path& folder);

// A FAT filesystem image of 16 MiB made at `image` and mounted on `folder` through FUSE (no file
// without a name, no hard link, no rename that refuses to replace); false where it cannot be.
// Unmounted with umount.
bool mount_fat(const std::filesystem::path& image, const std::filesystem::path& folder);

// `command` run where the program must make its picture file named from the start, as where the
// system offers no file without a name (Linux with its own /proc/<pid>/fd hidden, in a mount
// namespace of its own: exec keeps the shell's pid), or an empty command where that cannot be
// arranged. Only that folder is hidden: the sanitizers read the rest of /proc, the leak check at
// exit among them.
std::vector<std::string> without_unnamed_files(std::vector<std::string> command);
