#include <signal.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/system_error.h"
#include "picture_file/file_pages.h"
#include "picture_file/part_file.h"
#include "picture_file/private_file.h"
#include "picture_file/random_name.h"
#include "picture_file/unnamed_file.h"

namespace {

struct sigaction previous_file_size_action;
bool file_size_ignored = false;

// Past the file size limit, a write then fails with EFBIG ("File too large") and the file is
// removed as after any failed write, instead of the signal ending the run mid-file.
void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous_file_size_action);
  file_size_ignored = true;
}

void restore_file_size_signal() {
  if (file_size_ignored) sigaction(SIGXFSZ, &previous_file_size_action, nullptr);
  file_size_ignored = false;
}

// Every byte written, and what a reservation took past them given back: 0, or the system's error
// number for the bytes. A file system that cannot cut the file keeps the room until the file
// goes: the picture is whole all the same.
int cut_to_written(std::FILE* stream) {
  if (std::fflush(stream) != 0) return errno;
  const int descriptor = fileno(stream);
  const off_t written = lseek(descriptor, 0, SEEK_CUR);
  [[maybe_unused]] const bool cut = written >= 0 && ftruncate(descriptor, written) == 0;
  return 0;
}

// Every signal as it was before the file: nothing removes it any more.
void release_signals() {
  restore_file_size_signal();
  stop_removing_if_interrupted();
}

}  // namespace

private_file::private_file(const char* suffix) {
  if (removing_if_interrupted()) throw std::logic_error("one private picture file at a time");
  // TMPDIR as other tools read it: unset or empty means /tmp. Made absolute, so that the path
  // handed to the viewer can never be read as an option.
  const char* tmpdir = std::getenv("TMPDIR");
  const bool from_tmpdir = tmpdir != nullptr && *tmpdir != '\0';
  std::error_code ignored;
  const std::filesystem::path directory =
      std::filesystem::absolute(from_tmpdir ? tmpdir : "/tmp", ignored);
  const std::string name = (directory / "worldgen-").string() + random_name_placeholder + suffix;

  // Where it can, the file has no name until finish() gives it one: then no way the run ends,
  // SIGKILL included, leaves part of a picture behind, and no handler is needed.
  if (const int unnamed = open_unnamed_file(directory.string()); unnamed >= 0) {
    stream_ = fdopen(unnamed, "wb");
    if (stream_ == nullptr) {
      const int saved = errno;
      close(unnamed);
      fail_with_system_error("cannot open a picture file in " + directory.string(), saved);
    }
    path_ = name;  // the name to be: its random part is drawn when the file is complete
    named_ = false;
    ignore_file_size_signal();
    return;
  }

  // Elsewhere it is written under a hidden name of its own, renamed when complete (part_file.h).
  // First the parts of runs that ended where no handler could remove them (SIGKILL, a power
  // loss): each part is locked while its writer lives.
  remove_abandoned_parts(directory.string());
  // The handler knows the name before the file exists: the signals it handles wait until then.
  const sigset_t ending = ending_signals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &ending, &before);
  ignore_file_size_signal();
  remove_if_interrupted(ending);
  const std::string part_start = (directory / ".worldgen-").string();
  const char* const part_suffix = ".part";
  std::string part;
  // The handler must have room for either name.
  const bool fits =
      name.size() < unfinished_name_room &&
      part_start.size() + random_name_size + std::strlen(part_suffix) < unfinished_name_room;
  const int fd = fits ? create_new_file(part_start, part_suffix, part) : (errno = ENAMETOOLONG, -1);
  const int error = errno;
  if (fd >= 0) remember_unfinished(part);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    release_signals();
    fail_with_system_error(
        "cannot create a picture file in " + directory.string() + (from_tmpdir ? " (TMPDIR)" : ""),
        error);
  }
  path_ = name;  // the name to be, as for a file without a name
  part_ = part;
  named_ = false;
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {  // no object, so no destructor: undo by hand
    const int saved = errno;
    close(fd);
    unlink(part.c_str());
    release_signals();
    fail_with_system_error("cannot open a picture file in " + directory.string(), saved);
  }
}

private_file::~private_file() {
  if (!ours_) return;
  // A part is removed while it is still open, and so locked: no other run takes it meanwhile.
  if (named_)
    unlink(path_.c_str());
  else if (!part_.empty())
    unlink(part_.c_str());
  if (stream_ != nullptr) std::fclose(stream_);
  release_signals();
}

void private_file::finish() {
  std::FILE* const stream = stream_;
  stream_ = nullptr;
  const std::string folder = path_.parent_path().string();
  const std::string pattern = path_.string();
  const std::size_t random_at = pattern.rfind(random_name_placeholder);
  const std::string start = pattern.substr(0, random_at);
  const char* const suffix = pattern.c_str() + random_at + random_name_size;
  std::string name;
  if (const int error = reserved_ ? cut_to_written(stream) : 0; error != 0) {
    std::fclose(stream);
    fail_with_system_error("cannot write the picture file in " + folder, error);
  }
  if (!part_.empty()) {
    // Every byte on the disk before the picture's name is given: after a crash or a power loss
    // as well, that name shows a whole picture or nothing.
    if (std::fflush(stream) != 0 || fsync(fileno(stream)) != 0) {
      const int error = errno;
      std::fclose(stream);
      fail_with_system_error("cannot write the picture file in " + folder, error);
    }
    // Closed, and so unlocked, only once it has the picture's name: until then another run
    // would take an unlocked part for one whose writer is gone.
    // With the handled signals held back, the handler always knows the one name the file has.
    sigset_t before;
    sigprocmask(SIG_BLOCK, &removal_signals(), &before);
    // The part's own random letters first, so that the picture shows which part it was.
    const std::string part = part_.filename().string();
    bool first = true;
    const name_draw draw = [&] {
      if (!first) return random_name_part();
      first = false;
      return part.substr(part.find('-') + 1, random_name_size);
    };
    const int error = rename_to_new(part_.string(), start, suffix, name, draw);
    if (error == 0) remember_unfinished(name);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (error != 0) {
      stream_ = stream;  // the end removes the part, then closes it
      fail_with_system_error("cannot name the picture file in " + folder, error);
    }
    path_ = name;
    part_.clear();
    named_ = true;
    if (std::fclose(stream) != 0)  // a late write error: the end removes the named file
      fail_with_system_error("cannot write the picture file " + path_.string(), errno);
    restore_file_size_signal();
    return;
  }
  // Every byte written, and on the disk (name_unnamed_file syncs it), before the name is given:
  // the name only ever shows a whole picture, after a power loss as well.
  if (std::fflush(stream) != 0) {
    const int error = errno;
    std::fclose(stream);
    fail_with_system_error("cannot write the picture file in " + folder, error);
  }
  if (const int error = name_unnamed_file(fileno(stream), start, suffix, name); error != 0) {
    std::fclose(stream);
    fail_with_system_error("cannot name the picture file in " + folder, error);
  }
  path_ = name;
  named_ = true;
  if (std::fclose(stream) != 0)  // a late write error: the end removes the named file
    fail_with_system_error("cannot write the picture file " + path_.string(), errno);
  restore_file_size_signal();
}

std::filesystem::path private_file::hand_on() {
  if (ours_) {
    ours_ = false;
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    release_signals();
  }
  return path_;
}

folder_room private_file::room() const {
  folder_room room{path_.parent_path(), {}, false};
  if (stream_ == nullptr) return room;
  const int descriptor = fileno(stream_);
  const file_pages pages = pages_of(descriptor);
  room.in_memory = pages != file_pages::on_disk;
  struct statvfs system {};
  if (pages != file_pages::in_unbounded_memory && fstatvfs(descriptor, &system) == 0)
    room.free_bytes = std::uint64_t{system.f_bavail} * std::uint64_t{system.f_frsize};
  return room;
}

void private_file::start_writeback() {
  // What is still in the stream's buffer goes with the next step.
  if (std::fflush(stream_) != 0) return;  // the next write or the end reports it
  start_writing_back(fileno(stream_), written_back_, written_);
  written_back_ = written_;
}

void private_file::reserve(std::uint64_t bytes) {
  if (stream_ == nullptr) return;
  const int error = reserve_pages(fileno(stream_), bytes);
  reserved_ = error == 0 || error == EINTR;  // an interrupted one may have taken some
  // A file system that takes no reservation, or a file size limit (which the writes report as
  // they reach it), leaves the room to be taken as the file is written, as before.
  if (error == ENOSPC || error == EDQUOT || error == ENOMEM)
    fail_with_system_error("cannot make room for the picture in " + path_.parent_path().string(),
                           error);
}
