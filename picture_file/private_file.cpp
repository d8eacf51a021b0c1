// What a private file does alike on every platform: writing and closing it.

#include "picture_file/private_file.h"

#include <cerrno>

#include "common/system_error.h"

namespace {

// Bytes written between two starts of their writing to the disk.
constexpr std::uint64_t writeback_step = 1 << 20;

}  // namespace

void private_file::write(const std::uint8_t* data, std::size_t size) {
  errno = 0;
  if (std::fwrite(data, 1, size, stream_) != size)  // C says nothing of errno; POSIX does
    fail_with_system_error("cannot write the picture file " +
                               (named_ ? path_.string() : "in " + path_.parent_path().string()),
                           errno, "write error");
  written_ += size;
  if (written_ - written_back_ >= writeback_step) start_writeback();
}

private_file::private_file(private_file&& other) noexcept
    : path_(std::move(other.path_)),
      stream_(other.stream_),
      ours_(other.ours_),
      named_(other.named_),
      part_(std::move(other.part_)),
      reserved_(other.reserved_),
      written_(other.written_),
      written_back_(other.written_back_) {
  other.stream_ = nullptr;
  other.ours_ = false;
}
