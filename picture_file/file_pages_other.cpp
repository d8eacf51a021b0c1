// Systems whose temporary folder this program cannot tell to be memory: a disk, whose room is
// not taken ahead (POSIX's posix_fallocate would make the file that long at once).

#include <cerrno>
#include <cstdint>

#include "picture_file/file_pages.h"

file_pages pages_of(int) { return file_pages::on_disk; }

int reserve_pages(int, std::uint64_t) { return EOPNOTSUPP; }

void start_writing_back(int, std::uint64_t, std::uint64_t) {}
