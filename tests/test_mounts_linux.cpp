// Mounts on Linux, where the tests run as root. Under an emulator the tmpfs is the host's (the
// mount is the host's own call), but the programs a shell or FUSE would start are not.

#include <sys/mount.h>

#include <cstdlib>

#include "tests/test_mounts.h"

namespace fs = std::filesystem;

bool mount_small_filesystem(const fs::path& folder) {
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
}

void unmount_small_filesystem(const fs::path& folder) { umount(folder.c_str()); }

bool mount_fat(const fs::path& image, const fs::path& folder) {
#ifdef WORLDGEN_EMULATED
  (void)image;
  (void)folder;
  return false;
#else
  const std::string mount = "mkfs.fat -C '" + image.string() + "' 16384 && fusefat -o rw+ '" +
                            image.string() + "' '" + folder.string() + "'";
  return std::system(("(" + mount + ") > /dev/null 2>&1").c_str()) == 0;
#endif
}

std::vector<std::string> without_unnamed_files(std::vector<std::string> command) {
#ifdef WORLDGEN_EMULATED
  (void)command;
  return {};
#else
  if (!fs::exists("/usr/bin/unshare")) return {};
  const int works =
      std::system("/usr/bin/unshare -m sh -c 'mount -t tmpfs none /proc/$$/fd' 2>/dev/null");
  if (works != 0) return {};
  command.insert(command.begin(), {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                   "mount -t tmpfs none /proc/$$/fd && exec \"$0\" \"$@\""});
  return command;
#endif
}
