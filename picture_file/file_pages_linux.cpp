#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "picture_file/file_pages.h"

file_pages pages_of(int descriptor) {
  struct statfs system {};
  if (fstatfs(descriptor, &system) != 0) return file_pages::on_disk;
  // The type is a signed word, whose 32 bits are the magic number (ramfs's above INT_MAX).
  const auto type = static_cast<std::uint32_t>(system.f_type);
  if (type == TMPFS_MAGIC) return file_pages::in_memory;
  if (type == RAMFS_MAGIC) return file_pages::in_unbounded_memory;
  return file_pages::on_disk;
}

int reserve_pages(int descriptor, std::uint64_t bytes) {
  // Kept to the file's size, so that the file never shows more than is written, even to a
  // process that looks at it under way.
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
  if (fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return 0;
  return errno;
}

void start_writing_back(int descriptor, std::uint64_t from, std::uint64_t to) {
  // A folder in memory has nothing to write back; an error is the final sync's to report.
  sync_file_range(descriptor, static_cast<off_t>(from), static_cast<off_t>(to - from),
                  SYNC_FILE_RANGE_WRITE);
}
