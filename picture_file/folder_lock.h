#pragma once

// Runs of this program that start at the same instant in one folder are admitted one after
// another: each holds the folder's lock from reading the memory and space figures until what it
// counted is taken (its memory touched, its picture's room reserved), so that the next one's
// figures show it. Without that, every run reads the same figures before any has taken its
// memory, and together they pass a container's limit, where the system's out-of-memory killer
// ends some of them. The lock is advisory, among runs of this program alone.

#include <chrono>
#include <filesystem>

// A run of ours holds the lock for milliseconds (its figures, its bands touched, its picture's
// room reserved: 2-5 ms at 4096, 3-72 ms at 16384, the most where the folder is memory), so
// dozens started at once all pass within this; a lock held longer is someone else's.
inline constexpr std::chrono::milliseconds folder_lock_wait{2000};

// The lock on `folder` itself (no file of its own is left there), taken within `wait`, or not
// at all: the folder may be a shared one (/tmp), where another user's process can hold it
// for ever, and a run then goes on as it would without it. Released by release() or the end of
// the object. One implementation per platform: folder_lock_posix.cpp (flock on the folder),
// folder_lock_windows.cpp (nothing: a folder cannot be locked there).
class folder_lock {
 public:
  explicit folder_lock(const std::filesystem::path& folder,
                       std::chrono::milliseconds wait = folder_lock_wait);
  ~folder_lock() { release(); }
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;

  bool held() const { return descriptor_ >= 0; }
  void release();

 private:
  int descriptor_ = -1;
};
