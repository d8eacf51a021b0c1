#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include "picture_file/part_file.h"

namespace {

// 62^6 names: a clash means someone else's file (or a planted one), so a few hundred draws are
// plenty.
constexpr int attempts = 256;

// Where a filesystem has no hard links (FAT, exFAT, some network and FUSE filesystems), link()
// fails with one of these.
bool no_hard_links(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// Locked for as long as the descriptor lives, then opened up to its owner (mode 0600): a part
// seen at 0600 whose lock can be taken has lost its writer. Where the filesystem keeps no modes
// (FAT shows what its mount says, 0600 maybe), a run could take the part in the moment before
// its lock: whether `name` still is the file is checked once it is locked. Where the filesystem
// has no locks, no one else can take one either, and no part there is taken for abandoned.
bool lock_then_open_up(int file, const std::string& name) {
  while (flock(file, LOCK_EX) != 0 && errno == EINTR) {
  }
  fchmod(file, S_IRUSR | S_IWUSR);
  struct stat mine {
  }, named{};
  return fstat(file, &mine) == 0 && lstat(name.c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// .worldgen-<six letters or digits>.part, as create_new_file names a part: nothing else is
// looked at.
bool is_part_name(const char* name) {
  constexpr std::size_t start = sizeof ".worldgen-" - 1, letters = random_name_size;
  if (std::strlen(name) != start + letters + sizeof ".part" - 1 ||
      std::strncmp(name, ".worldgen-", start) != 0 ||
      std::strcmp(name + start + letters, ".part") != 0)
    return false;
  for (std::size_t k = start; k < start + letters; ++k)
    if (!std::isalnum(static_cast<unsigned char>(name[k]))) return false;
  return true;
}

// The user's own plain file, opened up by its writer.
bool may_be_abandoned(const struct stat& file, uid_t user) {
  return S_ISREG(file.st_mode) && file.st_uid == user &&
         (file.st_mode & 07777) == (S_IRUSR | S_IWUSR);
}

// Removes the part `name` of the folder `folder` if its writer is gone: its lock is free and the
// name still is the file locked. Never through a link, never someone else's file, never blocked
// by what is not a file (a FIFO, a device).
void remove_if_abandoned(int folder, const char* name, uid_t user) {
  struct stat seen {};
  if (fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !may_be_abandoned(seen, user))
    return;
  const int file = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return;
  struct stat locked {
  }, now{};
  if (flock(file, LOCK_EX | LOCK_NB) == 0 && fstat(file, &locked) == 0 &&
      may_be_abandoned(locked, user) && fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == locked.st_dev && now.st_ino == locked.st_ino)
    unlinkat(folder, name, 0);
  close(file);
}

}  // namespace

void remove_abandoned_parts(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;  // the part's making reports the folder's fault
  DIR* const entries = fdopendir(descriptor);
  if (entries == nullptr) {
    close(descriptor);
    return;
  }
  const uid_t user = geteuid();
  while (const dirent* entry = readdir(entries))
    if (is_part_name(entry->d_name)) remove_if_abandoned(descriptor, entry->d_name, user);
  closedir(entries);
}

int create_new_file(const std::string& start, const char* suffix, std::string& name,
                    const name_draw& draw) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string candidate = start + draw() + suffix;
    // O_EXCL: a name that is there, even as a dangling link, is never opened; O_NOFOLLOW says
    // so again for systems that would read O_EXCL loosely. Made with no permissions at all
    // until it is locked.
    const int file =
        open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
    if (file >= 0 && lock_then_open_up(file, candidate)) {
      name = std::move(candidate);
      return file;
    }
    if (file >= 0) {  // taken away before its lock: the name is not ours now
      close(file);
      continue;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int rename_to_new(const std::string& from, const std::string& start, const char* suffix,
                  std::string& name, const name_draw& draw) {
  // The first way the filesystem allows: a hard link, a rename that refuses to replace, or a
  // rename to a name just seen free (FAT through FUSE has neither of the others, nor links that
  // could be planted; elsewhere a name to replace in that moment would have to be guessed).
  enum { by_link, by_refusing_rename, by_rename_to_a_free_name } way = by_link;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string candidate = start + draw() + suffix;
    int error = 0;
    if (way == by_link) {
      // linkat without AT_SYMLINK_FOLLOW, as link() is not everywhere: a link put at `from` is
      // never followed. A hard link never replaces what is at the new name.
      if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), 0) == 0) {
        if (unlink(from.c_str()) != 0) {  // two names left would be one too many
          error = errno;
          unlink(candidate.c_str());
          return error;
        }
        name = std::move(candidate);
        return 0;
      }
      error = errno;
      if (no_hard_links(error)) way = by_refusing_rename;
    }
    if (way == by_refusing_rename) {
      error = rename_no_replace(from.c_str(), candidate.c_str());
      if (error == ENOSYS || error == EINVAL) way = by_rename_to_a_free_name;
    }
    if (way == by_rename_to_a_free_name) {
      struct stat there {};
      if (lstat(candidate.c_str(), &there) == 0)
        error = EEXIST;
      else if (errno != ENOENT)
        error = errno;
      else
        error = rename(from.c_str(), candidate.c_str()) == 0 ? 0 : errno;
    }
    if (error == 0) {
      name = std::move(candidate);
      return 0;
    }
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// POSIX's signals that stop the run, continue it or are ignored by default; every other ends it,
// but for those the system ignores besides.
bool ends_by_default(int signal) {
  switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
      return false;
    default:
      return !ignored_by_default_here(signal);
  }
}

// The part's removal by a signal.
namespace {

// The file a signal removes, for the signal handler: plain bytes and a flag, nothing that needs
// more than an async-signal-safe unlink. The part file from its making, then the picture from
// its naming until it is handed on.
std::array<char, unfinished_name_room> unfinished_file{};
volatile std::sig_atomic_t unfinished = 0;
bool removing = false;  // the handler is in place: one file at a time
sigset_t handled;       // the signals given the handler, whose default action it takes back

extern "C" void remove_unfinished_file(int signal) {
  if (unfinished) unlink(unfinished_file.data());
  // SA_RESETHAND has restored the default action: once this returns, the signal ends the run
  // with its usual status (and a fault sent with kill does too, as a real one recurs).
  raise(signal);
}

// Calls `act` with each signal of `set`: its members up to the first number the system refuses
// as a signal.
template <class Act>
void for_each_signal(const sigset_t& set, Act act) {
  for (int signal = 1; signal <= static_cast<int>(CHAR_BIT * sizeof(sigset_t)); ++signal) {
    const int member = sigismember(&set, signal);
    if (member < 0) break;
    if (member == 1) act(signal);
  }
}

}  // namespace

// From its own full set: the real-time ones and any a system adds included, none written out
// here.
sigset_t ending_signals() {
  sigset_t all, ending;
  sigfillset(&all);
  sigemptyset(&ending);
  for_each_signal(all, [&](int signal) {
    if (ends_by_default(signal)) sigaddset(&ending, signal);
  });
  return ending;
}

void remember_unfinished(const std::string& name) {
  std::memcpy(unfinished_file.data(), name.c_str(), name.size() + 1);
  unfinished = 1;
}

// Only a default action is replaced: a signal the run was started ignoring (nohup, a background
// job) stays ignored, as does SIGXFSZ while the file is written, and a handler something else
// put in place (a sanitizer's) is left to it. SIGKILL and SIGSTOP are refused by the system:
// from those, only the part file's own name keeps a half-written picture from looking like one.
void remove_if_interrupted(const sigset_t& ending) {
  struct sigaction action {};
  action.sa_handler = remove_unfinished_file;
  action.sa_mask = ending;
  action.sa_flags = static_cast<int>(SA_RESETHAND);  // unsigned in glibc
  sigemptyset(&handled);
  for_each_signal(ending, [&](int signal) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 &&
        before.sa_handler == SIG_DFL && sigaction(signal, &action, nullptr) == 0)
      sigaddset(&handled, signal);
  });
  removing = true;
}

bool removing_if_interrupted() { return removing; }

const sigset_t& removal_signals() { return handled; }

void stop_removing_if_interrupted() {
  if (!removing) return;
  unfinished = 0;
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for_each_signal(handled, [&](int signal) { sigaction(signal, &default_action, nullptr); });
  removing = false;
}
