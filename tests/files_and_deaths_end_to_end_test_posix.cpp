// The picture file where the write fails or a signal ends the run part-way, and its
// permissions: POSIX limits, filesystems and signals.

#ifdef __linux__
#include <sys/mount.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

// A picture that cannot be written ends the run with the cause and the folder named, leaves no
// partial file behind and shows nothing: on a filesystem too small for it (where this test may
// mount one) it is refused before any work, from the free space; past a file size limit the
// write fails part-way.
TEST_F(EndToEnd, AFailedWriteRemovesThePartialPictureAndShowsNothing) {
  const fs::path tiny = dir / "tiny";
  fs::create_directories(tiny);
  bool mounted = false;
#ifdef __linux__
  mounted = mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
#endif
  const struct {
    const char* name;
    options how;
    const char* cause;
  } cases[] = {
      {"small filesystem", {.tmpdir = tiny}, "not enough space"},
      {"file size limit", {.file_limit = 100000}, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.how.tmpdir.empty() && !mounted) {
      std::cout << "skipped the full-filesystem case: cannot mount a small filesystem here\n";
      continue;
    }
    const run_result r = run("Random\n600\n", c.how);  // random colours deflate poorly
    expect_failed_write(r, c.how.tmpdir.empty() ? dir / "tmp" : c.how.tmpdir, c.cause);
  }
#ifdef __linux__
  if (mounted) umount(tiny.c_str());
#endif
}

// Whether the program `id` has a file open in `folder` (Linux: a file with no name yet shows as
// the folder's "#<inode> (deleted)"), or where that cannot be seen, whether a file is there.
bool writes_into(long long id, const fs::path& folder) {
  std::error_code error;
  const fs::path descriptors = "/proc/" + std::to_string(id) + "/fd";
  if (!fs::is_directory(descriptors, error)) return !fs::is_empty(folder, error);
  for (const auto& entry : fs::directory_iterator(descriptors, error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.parent_path() == folder) return true;
  }
  return false;
}

// Where the program makes its picture file named from the start, as where the system offers no
// file without a name (Linux with its own /proc/<pid>/fd hidden, in a mount namespace of its
// own: exec keeps the shell's pid), or an empty command where that cannot be arranged. Only that
// folder is hidden: the sanitizers read the rest of /proc, the leak check at exit among them.
std::vector<std::string> without_unnamed_files(std::vector<std::string> command) {
#if defined(__linux__) && !defined(WORLDGEN_EMULATED)
  if (!fs::exists("/usr/bin/unshare")) return {};
  const int works =
      std::system("/usr/bin/unshare -m sh -c 'mount -t tmpfs none /proc/$$/fd' 2>/dev/null");
  if (works != 0) return {};
  command.insert(command.begin(), {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                   "mount -t tmpfs none /proc/$$/fd && exec \"$0\" \"$@\""});
  return command;
#else
  (void)command;
  return {};
#endif
}

// Whatever ends the run while the picture is written (at a random point of the write) leaves
// nothing in the temporary folder and shows nothing, and the signal ends the run as it would any
// program: SIGKILL and the other signals no handler can stop included, where the picture has no
// name until complete. Where it is named from the start, every signal that can be caught
// removes it. A run started with SIGHUP ignored (nohup) goes on through a hang-up and shows its
// picture.
TEST_F(EndToEnd, AnyDeathDuringTheWriteLeavesNoFile) {
  const std::vector<std::string> named_from_start = without_unnamed_files({WORLDGEN_COMMAND});
  if (named_from_start.empty())
    std::cout << "skipped the cases of a file named from the start: cannot hide /proc here\n";
  const struct {
    int signal;
    bool ignored;           // the run was started ignoring it
    bool named_from_start;  // where the system offers no file without a name
  } cases[] = {
      {SIGKILL, false, false}, {SIGXCPU, false, false},  {SIGTERM, false, false},
      {SIGUSR1, false, false}, {SIGINT, false, true},    {SIGTERM, false, true},
      {SIGHUP, false, true},   {SIGQUIT, false, true},   {SIGXCPU, false, true},
      {SIGALRM, false, true},  {SIGVTALRM, false, true}, {SIGPROF, false, true},
      {SIGUSR1, false, true},  {SIGUSR2, false, true},   {SIGHUP, true, false},
      {SIGHUP, true, true},
  };
  std::mt19937 random{std::random_device{}()};
  for (const auto& c : cases) {
    const int interruption = c.signal;
    SCOPED_TRACE(testing::Message() << "signal " << interruption << (c.ignored ? ", ignored" : "")
                                    << (c.named_from_start ? ", named from the start" : ""));
    if (c.named_from_start && named_from_start.empty()) continue;
#ifndef __linux__
    // Here every picture file is named from the start: no handler can stop SIGKILL.
    if (interruption == SIGKILL) continue;
#endif
    fs::remove(shown());
    for (const fs::path& file : pictures_left()) fs::remove(file);  // a failed case's
      // Random colours are the slowest to write (half a second and more at 6000); under an
      // emulator everything is slower.
#ifdef WORLDGEN_EMULATED
    std::ofstream(dir / "stdin") << "Random\n1500\n";
#else
    std::ofstream(dir / "stdin") << "Random\n6000\n";
#endif
    program_run how = program({});
    if (c.named_from_start) how.command = named_from_start;
    if (c.ignored) how.ignored_signals = {interruption};
    const started_program started = start_program(how);
    // A run that ends first never made it.
    bool writing = false;
    for (int k = 0; k < 120000 && !writing && !has_ended(started); ++k) {
      writing = writes_into(started.id, dir / "tmp");
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Somewhere in the first part of the write, which takes a tenth of a second and more.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 50)(random)));
    send_signal(started, writing ? interruption : SIGKILL);
    const program_status status = wait_for(started);
    ran(status, dir / "tmp");
    ASSERT_TRUE(writing) << "the picture file was never written; " << status.exit_code << ": "
                         << slurp(dir / "stderr");
    if (c.ignored) {
      EXPECT_EQ(0, status.signal);
      EXPECT_EQ(0, status.exit_code);
      EXPECT_TRUE(wait_for_shown());
      for (const fs::path& file : pictures_left()) fs::remove(file);
      continue;
    }
    EXPECT_EQ(interruption, status.signal) << "exit code " << status.exit_code;
    EXPECT_TRUE(pictures_left().empty());
    EXPECT_FALSE(fs::exists(shown()));
  }
}

// In a temporary directory others share, the picture is its owner's alone to read and write.
TEST_F(EndToEnd, OnlyItsOwnerMayReadOrWriteThePicture) {
  ASSERT_EQ(0, run("regular\n32\n").status);
  ASSERT_TRUE(wait_for_shown());
  const std::vector<fs::path> left = pictures_left();
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(left[0]).permissions() & fs::perms::all);
}

}  // namespace
