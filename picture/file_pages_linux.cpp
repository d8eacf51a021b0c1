#include <linux/magic.h>
#include <sys/vfs.h>

#include "picture/file_pages.h"

file_pages pages_of(int descriptor) {
  struct statfs system {};
  if (fstatfs(descriptor, &system) != 0) return file_pages::on_disk;
  if (system.f_type == TMPFS_MAGIC) return file_pages::in_memory;
  if (system.f_type == RAMFS_MAGIC) return file_pages::in_unbounded_memory;
  return file_pages::on_disk;
}
