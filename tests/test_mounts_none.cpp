// Mounts on the other POSIX systems: none that the tests arrange.

#include "tests/test_mounts.h"

namespace fs = std::filesystem;

bool mount_small_filesystem(const fs::path&) { return false; }

void unmount_small_filesystem(const fs::path&) {}

bool mount_fat(const fs::path&, const fs::path&) { return false; }

std::vector<std::string> without_unnamed_files(std::vector<std::string>) { return {}; }
