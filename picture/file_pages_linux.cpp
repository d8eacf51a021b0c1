#include <linux/magic.h>
#include <sys/vfs.h>

#include <cstdint>

#include "picture/file_pages.h"

file_pages pages_of(int descriptor) {
  struct statfs system {};
  if (fstatfs(descriptor, &system) != 0) return file_pages::on_disk;
  // The type is a signed word, whose 32 bits are the magic number (ramfs's above INT_MAX).
  const auto type = static_cast<std::uint32_t>(system.f_type);
  if (type == TMPFS_MAGIC) return file_pages::in_memory;
  if (type == RAMFS_MAGIC) return file_pages::in_unbounded_memory;
  return file_pages::on_disk;
}
