#include <signal.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/system_error.h"
#include "picture/file_pages.h"
#include "picture/private_file.h"
#include "picture/unnamed_file.h"

namespace {

// Where the file has its name from the start, the file that an interruption removes, for the
// signal handler: plain bytes and a flag, nothing that needs more than an async-signal-safe
// unlink.
std::array<char, 4096> unfinished_file{};
volatile std::sig_atomic_t unfinished = 0;
bool removing = false;  // the handler is in place: one file at a time

// Every signal whose default action ends the run and that a handler can catch. SIGKILL and
// SIGSTOP cannot be caught: only an unnamed file is safe from them.
constexpr int interrupts[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGXCPU,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};
struct sigaction previous_actions[std::size(interrupts)];
struct sigaction previous_file_size_action;
bool file_size_ignored = false;

extern "C" void remove_unfinished_file(int signal) {
  if (unfinished) unlink(unfinished_file.data());
  // SA_RESETHAND has restored the default action: once this returns, the signal ends the run
  // with its usual status.
  raise(signal);
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : interrupts) sigaddset(&set, signal);
  return set;
}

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

void remove_if_interrupted() {
  struct sigaction action {};
  action.sa_handler = remove_unfinished_file;
  action.sa_mask = interrupt_set();
  action.sa_flags = static_cast<int>(SA_RESETHAND);  // unsigned in glibc
  for (std::size_t k = 0; k < std::size(interrupts); ++k) {
    sigaction(interrupts[k], nullptr, &previous_actions[k]);
    // A signal the run was started ignoring (nohup, a background job) stays ignored.
    if (previous_actions[k].sa_handler != SIG_IGN) sigaction(interrupts[k], &action, nullptr);
  }
  removing = true;
}

// Every signal as it was before the file: nothing removes it any more.
void stop_removing_if_interrupted() {
  restore_file_size_signal();
  if (!removing) return;
  unfinished = 0;
  for (std::size_t k = 0; k < std::size(interrupts); ++k)
    sigaction(interrupts[k], &previous_actions[k], nullptr);
  removing = false;
}

constexpr const char* random_part = "XXXXXX";

}  // namespace

private_file::private_file(const char* suffix) {
  if (removing) throw std::logic_error("one private picture file at a time");
  // TMPDIR as other tools read it: unset or empty means /tmp. Made absolute, so that the path
  // handed to the viewer can never be read as an option.
  const char* tmpdir = std::getenv("TMPDIR");
  const bool from_tmpdir = tmpdir != nullptr && *tmpdir != '\0';
  std::error_code ignored;
  const std::filesystem::path directory =
      std::filesystem::absolute(from_tmpdir ? tmpdir : "/tmp", ignored);
  std::string name = (directory / "worldgen-").string() + random_part + suffix;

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

  // The handler knows the name before the file exists: interruptions wait until it does.
  const sigset_t blocked = interrupt_set();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &blocked, &before);
  ignore_file_size_signal();
  remove_if_interrupted();
  // mkstemps: O_CREAT | O_EXCL, mode 0600, random name, and no symlink is ever followed.
  const int fd = name.size() < unfinished_file.size()
                     ? mkstemps(name.data(), static_cast<int>(std::strlen(suffix)))
                     : (errno = ENAMETOOLONG, -1);
  const int error = errno;
  if (fd >= 0) {
    std::memcpy(unfinished_file.data(), name.c_str(), name.size() + 1);
    unfinished = 1;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    stop_removing_if_interrupted();
    fail_with_system_error(
        "cannot create a picture file in " + directory.string() + (from_tmpdir ? " (TMPDIR)" : ""),
        error);
  }
  path_ = name;
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {  // no object, so no destructor: undo by hand
    const int saved = errno;
    close(fd);
    unlink(name.c_str());
    stop_removing_if_interrupted();
    fail_with_system_error("cannot open the picture file " + name, saved);
  }
}

private_file::~private_file() {
  if (!ours_) return;
  if (stream_ != nullptr) std::fclose(stream_);
  if (named_) unlink(path_.c_str());
  stop_removing_if_interrupted();
}

void private_file::finish() {
  std::FILE* const stream = stream_;
  stream_ = nullptr;
  if (named_) {
    if (std::fclose(stream) != 0)
      fail_with_system_error("cannot write the picture file " + path_.string(), errno);
    restore_file_size_signal();
    return;
  }
  // Every byte written before the name is given: the name only ever shows a whole picture.
  if (std::fflush(stream) != 0) {
    const int error = errno;
    std::fclose(stream);
    fail_with_system_error("cannot write the picture file in " + path_.parent_path().string(),
                           error);
  }
  const std::string pattern = path_.string();
  const std::size_t random_at = pattern.rfind(random_part);
  std::string name;
  const int error = name_unnamed_file(fileno(stream), pattern.substr(0, random_at),
                                      pattern.c_str() + random_at + std::strlen(random_part), name);
  if (error != 0) {
    std::fclose(stream);
    fail_with_system_error("cannot name the picture file in " + path_.parent_path().string(),
                           error);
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
    stop_removing_if_interrupted();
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
