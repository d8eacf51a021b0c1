// Windows locks no folder (LockFileEx takes files only): runs there are admitted as they come.

#include "picture_file/folder_lock.h"

folder_lock::folder_lock(const std::filesystem::path&, std::chrono::milliseconds) {}

void folder_lock::release() {}
