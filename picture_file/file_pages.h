#pragma once

// Where a file's pages are kept: on a disk, or in memory (where they count against the memory,
// a container's limit included). One implementation per system: file_pages_linux.cpp (tmpfs,
// ramfs), file_pages_other.cpp (always a disk). Internal to picture_file/.

#include <cstdint>
#include <optional>

enum class file_pages {
  on_disk,
  in_memory,            // with a size of its own, whose free space the system gives (tmpfs)
  in_unbounded_memory,  // with no size of its own: its free space means nothing (ramfs)
};

file_pages pages_of(int descriptor);

// The file's first `bytes` taken from its file system now, its size unchanged (a truncation to
// its size gives back what is not written by then): 0, or the system's error number (where the
// system or the file system cannot, EOPNOTSUPP, and nothing is taken).
int reserve_pages(int descriptor, std::uint64_t bytes);

// Starts writing the file's bytes `from` to `to` to its disk without waiting for them, so that
// the sync that completes the file finds most of them there already (Linux; elsewhere the
// system's own writeback does).
void start_writing_back(int descriptor, std::uint64_t from, std::uint64_t to);
