#pragma once

// The picture file while it is made and until it is handed on.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

// The room in a file's folder: its free bytes, where the system tells, and whether its pages are
// memory (Linux's tmpfs and ramfs), so that the file counts against the memory as well.
struct folder_room {
  std::filesystem::path folder;
  std::optional<std::uint64_t> free_bytes;
  bool in_memory = false;
};

// A new file in the system's temporary folder, named worldgen-<random><suffix>, that no one
// else can have created or can read, at an absolute path. Until finish(), nothing that looks
// like a picture can be left of it, whatever ends the run: where the system allows, it has no
// name until then (Linux, see unnamed_file.h); elsewhere it is written under a hidden name,
// .worldgen-<random>.part, synced and renamed when complete. On Windows the system removes the
// part with its handle, however the run ends. On POSIX (see part_file.h) a signal that ends the
// run by default and can be caught removes it; what no handler can catch (SIGKILL, a power loss)
// leaves it behind, locked until its writer is gone, and the next run in that folder removes it.
// Until it is handed on, the object's end removes it (a failure, an exception); a write past the
// file size limit fails as a write error. One at a time: the signal handler knows one name.
// One implementation per platform: private_file_posix.cpp, private_file_windows.cpp.
class private_file {
 public:
  // Throws std::runtime_error naming the folder (and TMPDIR, where it came from there).
  explicit private_file(const char* suffix);
  ~private_file();
  private_file(private_file&& other) noexcept;
  private_file& operator=(private_file&&) = delete;

  // Throw std::runtime_error with the system's reason, naming the file.
  void write(const std::uint8_t* data, std::size_t size);
  // All bytes on their way to the disk, the file closed and under its name.
  void finish();

  // The room in its folder now.
  folder_room room() const;

  // Room for `bytes` taken in its folder now (Linux: where the file system can; in a folder in
  // memory, that memory), so that the next run's figures count it and the writes cannot run out
  // of it part-way; what is not written is given back by finish(). Throws std::runtime_error
  // where the folder has not that room, naming it.
  void reserve(std::uint64_t bytes);

  // The file's name once finished (before then, where the file has no name yet or a part's,
  // the name it will have with its random part still "XXXXXX").
  const std::filesystem::path& path() const { return path_; }

  // The file is the caller's now (the viewer's, or the user's to open): nothing removes it.
  std::filesystem::path hand_on();

 private:
  std::filesystem::path path_;
  std::FILE* stream_ = nullptr;
  bool ours_ = true;            // removed at the end unless handed on
  bool named_ = true;           // false while a file without a name or a part is written
  std::filesystem::path part_;  // the part's name while it is written, where it has one
  bool reserved_ = false;       // room taken ahead, to be given back when complete
  // Bytes written, and of them those whose writing to the disk has been started (so that the
  // sync that completes the file waits only for the last of them).
  std::uint64_t written_ = 0, written_back_ = 0;
  void start_writeback();
};
