// The picture file where the write fails or a signal ends the run part-way, and its
// permissions: POSIX limits, filesystems and signals.

#ifdef __linux__
#include <sys/mount.h>
#endif

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The PNG's signature and header chunk: what the picture file holds before its first rows.
constexpr std::uintmax_t png_start_bytes = 8 + 25;

// Whether the program `id` has written its picture's rows into `folder`: a file there that it
// holds open has grown past the PNG's start (the file is made, and the start buffered, before
// any row is computed). Its size is read through the descriptor (Linux: /proc/<pid>/fd, where a
// file with no name yet is the folder's "#<inode> (deleted)"; as this process sees it, whatever
// the program's own mount namespace hides), or where descriptors cannot be seen, from the
// folder, where the picture then has a part's name from the start.
bool writes_rows_into(long long id, const fs::path& folder) {
  std::error_code error;
  const fs::path descriptors = "/proc/" + std::to_string(id) + "/fd";
  const bool through_descriptors = fs::is_directory(descriptors, error);
  for (fs::directory_iterator entry(through_descriptors ? descriptors : folder, error), end;
       !error && entry != end; entry.increment(error)) {
    if (through_descriptors) {
      std::error_code unreadable;
      const fs::path target = fs::read_symlink(entry->path(), unreadable);
      if (unreadable || target.parent_path() != folder) continue;
    }
    std::error_code gone;
    const std::uintmax_t size = fs::file_size(entry->path(), gone);  // the link followed
    if (!gone && size > png_start_bytes) return true;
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

// Where this build writes the picture under a hidden part name until complete, not without a
// name (every system but Linux, and Linux built so).
constexpr bool part_files = WORLDGEN_PART_FILES;

// What the temporary folder holds while the picture is written: nothing where the file has no
// name, else one hidden part of its owner's alone, and never a file with a picture's name.
std::vector<fs::path> expect_only_a_part_while_writing(const fs::path& folder, bool part) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  if (!part) {
    EXPECT_TRUE(files.empty()) << files[0];
    return files;
  }
  EXPECT_EQ(1u, files.size());
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    EXPECT_TRUE(name.size() == 21 && name.rfind(".worldgen-", 0) == 0 && name.substr(16) == ".part")
        << name;
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(file).permissions() & fs::perms::all);
  }
  return files;
}

// Each of the system's signals reaching the run at a random point of the write: one whose
// default action ends a program ends the run so, leaving nothing that looks like a picture and
// showing nothing. Where the picture is written under a part name, the handler that removes it
// must catch exactly those: only SIGKILL and what else no handler may catch leave the part. Any
// other signal leaves the run writing its part or its file without a name; SIGXFSZ is ignored while
// the picture is written (a write past the limit fails instead). A run started with SIGHUP
// ignored (nohup) goes on through a hang-up and shows its picture. On Linux, a run with /proc
// hidden makes a part as well, and a few signals show it is removed there too.
TEST_F(EndToEnd, AnyDeathDuringTheWriteLeavesNothingThatLooksLikeAPicture) {
  const std::vector<std::string> named_from_start = without_unnamed_files({WORLDGEN_COMMAND});
  if (!part_files && named_from_start.empty())
    std::cout << "skipped the cases of a file named from the start: cannot hide /proc here\n";
  struct death {
    int signal;
    bool ignored;      // the run was started ignoring it
    bool hidden_proc;  // where the system offers no file without a name
  };
  std::vector<death> cases;
#ifdef WORLDGEN_EMULATED
  // The emulator's signals are its own, not the system's: the common ones.
  for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGUSR1, SIGXCPU, SIGWINCH})
    cases.push_back({signal, false, false});
#else
  for (int signal = 1; signal < NSIG; ++signal) cases.push_back({signal, false, false});
#endif
  cases.push_back({SIGHUP, true, false});
  if (!part_files && !named_from_start.empty()) {
    for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGSEGV, SIGUSR1})
      cases.push_back({signal, false, true});
    cases.push_back({SIGHUP, true, true});
  }
  std::mt19937 random{std::random_device{}()};
  for (const auto& c : cases) {
    const int interruption = c.signal;
    SCOPED_TRACE(testing::Message()
                 << "signal " << interruption << " (" << strsignal(interruption) << ")"
                 << (c.ignored ? ", ignored" : "") << (c.hidden_proc ? ", /proc hidden" : ""));
    const bool part = part_files || c.hidden_proc;
    const signal_default action = c.ignored || interruption == SIGXFSZ
                                      ? signal_default::nothing
                                      : default_action_of(interruption);
    fs::remove(shown());
    for (const fs::path& file : pictures_left()) fs::remove(file);  // a part, a failed case's
      // Random colours are the slowest to write (half a second and more at 6000); under an
      // emulator everything is slower.
#ifdef WORLDGEN_EMULATED
    std::ofstream(dir / "stdin") << "Random\n1500\n";
#else
    std::ofstream(dir / "stdin") << "Random\n6000\n";
#endif
    program_run how = program({});
    if (c.hidden_proc) how.command = named_from_start;
    if (c.ignored) how.ignored_signals = {interruption};
    // A sanitizer's report of a fault would stand in for the death a plain build dies.
    how.environment.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
    const started_program started = start_program(how);
    // A run that ends first never made it. Its rows, not the file's making: the file is made,
    // empty, before any row is computed, when a signal would find nothing half written to leave.
    bool writing = false;
    for (int k = 0; k < 120000 && !writing && !has_ended(started); ++k) {
      writing = writes_rows_into(started.id, dir / "tmp");
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Somewhere in the first part of the write, which takes a tenth of a second and more.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 50)(random)));
    const std::vector<fs::path> written =
        writing ? expect_only_a_part_while_writing(dir / "tmp", part) : std::vector<fs::path>{};
    send_signal(started, writing ? interruption : SIGKILL);
    if (writing && action != signal_default::ends && !c.ignored) {
      // It goes on, stopped a moment maybe, and its file with it; then it is ended.
      if (action == signal_default::stops) send_signal(started, SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_FALSE(has_ended(started));
      EXPECT_EQ(written, expect_only_a_part_while_writing(dir / "tmp", part));
      end_at_once(started);
    }
    const program_status status = wait_for(started);
    ran(status, dir / "tmp");
    ASSERT_TRUE(writing) << "the picture's rows were never written; " << status.exit_code << ": "
                         << slurp(dir / "stderr");
    if (c.ignored) {
      EXPECT_EQ(0, status.signal);
      EXPECT_EQ(0, status.exit_code);
      EXPECT_TRUE(wait_for_shown());
      for (const fs::path& file : pictures_left()) fs::remove(file);
      continue;
    }
    // No handler can catch SIGKILL, nor the C library's own signals (glibc's 32 and 33), whose
    // sigaction it refuses: those alone may leave the part.
    struct sigaction current {};
    const bool uncatchable = interruption == SIGKILL || interruption == SIGSTOP ||
                             sigaction(interruption, nullptr, &current) != 0;
    const bool killed = action != signal_default::ends || uncatchable;
    EXPECT_EQ(action == signal_default::ends ? interruption : SIGKILL, status.signal)
        << "exit code " << status.exit_code;
    EXPECT_EQ(killed ? written : std::vector<fs::path>{}, pictures_left());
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

// In a temporary directory others share, anyone may lock the folder and keep it locked: a run
// waits for it only briefly, then makes its picture as it would have without the lock. One that
// waited on for the lock would be ended here, long past that wait.
TEST_F(EndToEnd, AFolderLockedByAnotherProcessHoldsARunOnlyBriefly) {
  const int folder = open((dir / "tmp").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(0, flock(folder, LOCK_EX));  // this process's, never the program's
  std::ofstream(dir / "stdin") << "regular\n32\n";
  const started_program started = start_program(program({}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!has_ended(started) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool ended = has_ended(started);
  if (!ended) end_at_once(started);
  const program_status status = wait_for(started);
  close(folder);
  ASSERT_TRUE(ended) << "the run waited on for the folder's lock";
  ran(status, dir / "tmp");
  EXPECT_EQ(0, status.exit_code) << slurp(dir / "stderr");
  EXPECT_EQ("", slurp(dir / "stderr"));
  ASSERT_TRUE(wait_for_shown());
  EXPECT_EQ(32u, read_png(shown()).width);
}

// Where the picture is written under a part name, a link planted at the name the complete picture
// would take first (its part's random letters) is neither followed nor replaced: the picture
// takes another name, and no part is left. On Linux, with /proc hidden.
TEST_F(EndToEnd, ALinkPlantedAtThePicturesNameIsNeitherFollowedNorReplaced) {
  program_run how = program({});
  if (!part_files) {
    how.command = without_unnamed_files(how.command);
    if (how.command.empty()) GTEST_SKIP() << "the picture has no name until complete here";
  }
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "precious";
  std::ofstream(dir / "stdin") << "regular\n1500\n";
  const started_program started = start_program(how);
  fs::path link;
  while (link.empty() && !has_ended(started)) {
    for (const auto& entry : fs::directory_iterator(dir / "tmp")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".worldgen-", 0) == 0 && name.size() == 21) {
        // Appended piece by piece: GCC 12 sees a false overlap in a chain of string additions.
        std::string picture = "worldgen-";
        picture.append(name, 10, 6).append(".png");
        link = dir / "tmp" / picture;
      }
    }
  }
  ASSERT_FALSE(link.empty()) << "no part was seen";
  fs::create_symlink(victim, link);
  const program_status status = wait_for(started);
  ran(status, dir / "tmp");
  ASSERT_EQ(0, status.exit_code) << slurp(dir / "stderr");
  ASSERT_TRUE(wait_for_shown());
  EXPECT_EQ("precious", slurp(victim));
  EXPECT_EQ(victim, fs::read_symlink(link));
  std::vector<fs::path> others;
  for (const fs::path& file : pictures_left())
    if (file != link) others.push_back(file);
  ASSERT_EQ(1u, others.size());
  EXPECT_EQ(0u, others[0].filename().string().rfind("worldgen-", 0)) << others[0];
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(others[0])));
  EXPECT_EQ(slurp(others[0]), slurp(shown()));
}

// A filesystem with no file without a name, no hard link and no rename that refuses to replace
// (FAT through FUSE, where this test can mount one): the picture is still written under a part
// name and renamed only when whole, and an interruption still leaves nothing.
TEST_F(EndToEnd, OnAFilesystemWithoutLinksThePictureIsStillRenamedWhole) {
  const fs::path image = dir / "fat.img", fat = dir / "fat";
  fs::create_directories(fat);
  bool mounted = false;
#if defined(__linux__) && !defined(WORLDGEN_EMULATED)
  const std::string mount = "mkfs.fat -C '" + image.string() + "' 16384 && fusefat -o rw+ '" +
                            image.string() + "' '" + fat.string() + "'";
  mounted = std::system(("(" + mount + ") > /dev/null 2>&1").c_str()) == 0;
#endif
  if (!mounted) GTEST_SKIP() << "cannot mount FAT through FUSE here (mkfs.fat, fusefat)";
  const struct unmount {
    fs::path folder;
    ~unmount() {
      if (std::system(("umount '" + folder.string() + "'").c_str()) != 0)
        ADD_FAILURE() << "cannot unmount " << folder;
    }
  } unmounted_at_end{fat};

  ASSERT_EQ(0, run("regular\n300\n", {.tmpdir = fat}).status) << slurp(dir / "stderr");
  ASSERT_TRUE(wait_for_shown());
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(fat)) left.push_back(entry.path());
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(0u, left[0].filename().string().rfind("worldgen-", 0)) << left[0];
  EXPECT_EQ(slurp(left[0]), slurp(shown()));
  fs::remove(left[0]);
  fs::remove(shown());

  std::ofstream(dir / "stdin") << "Random\n1200\n";
  const started_program started = start_program(program({.tmpdir = fat}));
  bool writing = false;
  while (!writing && !has_ended(started)) writing = writes_rows_into(started.id, fat);
  send_signal(started, SIGTERM);
  const program_status status = wait_for(started);
  ran(status, fat);
  EXPECT_TRUE(writing);
  EXPECT_EQ(SIGTERM, status.signal);
  EXPECT_TRUE(fs::is_empty(fat));
  EXPECT_TRUE(nothing_shown());
}

}  // namespace
