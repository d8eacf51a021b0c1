// The picture file where the write fails or a signal ends the run part-way, and its
// permissions: POSIX limits, filesystems and signals.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end.h"
#include "tests/test_mounts.h"

namespace fs = std::filesystem;

namespace {

// A picture that cannot be written ends the run with the cause and the folder named, leaves no
// partial file behind and shows nothing: on a filesystem too small for it (where this test may
// mount one) it is refused before any work, from the free space; past a file size limit the
// write fails part-way.
TEST_F(EndToEnd, AFailedWriteRemovesThePartialPictureAndShowsNothing) {
  const fs::path tiny = dir / "tiny";
  fs::create_directories(tiny);
  const bool mounted = mount_small_filesystem(tiny);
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
  if (mounted) unmount_small_filesystem(tiny);
}

// Where this build writes the picture under a hidden part name until complete, not without a
// name (every system but Linux, and Linux built so).
constexpr bool part_files = WORLDGEN_PART_FILES;

// Replies for a run whose picture takes long enough to write for a signal or a kill to fall
// inside the write: random colours are the slowest to write (a third of a second and more at
// 12000); under an emulator everything is slower.
#ifdef WORLDGEN_EMULATED
constexpr const char* write_long_enough_to_interrupt = "Random\n1500\n";
#else
constexpr const char* write_long_enough_to_interrupt = "Random\n12000\n";
#endif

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
    std::ofstream(dir / "stdin") << write_long_enough_to_interrupt;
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
    // The C library's own signals (glibc's 32 and 33, whose sigaction it refuses) end a run
    // with one thread, and are taken by the library itself once the run has a second (while a
    // band is written alongside the next one's heights): either way, what is left is as after
    // SIGKILL, or the whole picture if the run went on to its end.
    struct sigaction current {};
    const bool library_own = interruption != SIGKILL && interruption != SIGSTOP &&
                             sigaction(interruption, nullptr, &current) != 0;
    if (writing && library_own) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!has_ended(started)) end_at_once(started);
      const program_status status = wait_for(started);
      ran(status, dir / "tmp");
      if (status.signal == 0 && status.exit_code == 0) {
        EXPECT_TRUE(wait_for_shown());
      } else {
        EXPECT_TRUE(status.signal == interruption || status.signal == SIGKILL) << status.signal;
        EXPECT_EQ(written, pictures_left());
        EXPECT_FALSE(fs::exists(shown()));
      }
      for (const fs::path& file : pictures_left()) fs::remove(file);
      continue;
    }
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
    // No handler can catch SIGKILL: it alone may leave the part (the C library's own signals are
    // taken above).
    const bool uncatchable = interruption == SIGKILL || interruption == SIGSTOP;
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

// Looking into a pipe on stdin takes descriptors of its own only while the replies are read:
// under a limit on open descriptors (a shell's `ulimit -n`), a run with its replies through a
// pipe works at every limit from the least at which one with them in a file works, as the
// picture's file is made after the replies. Worked is the status alone: the viewer inherits the
// limit, and at the lowest the stand-in cannot note what it was given.
TEST_F(EndToEnd, RepliesThroughAPipeNeedNoMoreDescriptorsThanAFile) {
#ifdef WORLDGEN_EMULATED
  GTEST_SKIP() << "the emulator's own descriptors count against the limit";
#endif
  std::ofstream(dir / "stdin") << "regular\n16\n";
  // The shell's stdin is the file: the program's too, or a pipe cat fills from it. The limit is
  // set for the program alone, whose descriptors are then only its streams.
  const auto works_under = [this](int limit, bool through_pipe) {
    program_run how = program({});
    how.command = {"/bin/sh",
                   "-c",
                   std::string("limit=$1; shift; ") + (through_pipe ? "cat | " : "") +
                       "{ ulimit -n \"$limit\" && exec \"$@\"; }",
                   "sh",
                   std::to_string(limit),
                   WORLDGEN_COMMAND};
    const program_status status = run_program(how);
    EXPECT_EQ(0, status.signal);
    return status.exit_code == 0;
  };
  int least = 0;
  for (int limit = 3; limit <= 16 && least == 0; ++limit)
    if (works_under(limit, false)) least = limit;
  ASSERT_NE(0, least) << "no run with its replies in a file worked under 16 descriptors: "
                      << slurp(dir / "stderr");
  for (int limit = least; limit <= least + 3; ++limit) {
    SCOPED_TRACE(testing::Message() << "limit " << limit << " (a file's least " << least << ")");
    EXPECT_TRUE(works_under(limit, true)) << slurp(dir / "stderr");
  }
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

// A part whose run was ended where no handler could remove it (SIGKILL) is removed by the next
// run, which leaves every other name of a part alone: a part whose lock a live process holds (a
// run writing), one made and not yet locked (mode 0000), someone else's (where the test may make
// one), and what is not a file (a link, whose target must not be taken, and a FIFO, which would
// hang an open). While it is written, a run's own part is locked. On Linux, with /proc hidden.
TEST_F(EndToEnd, TheNextRunRemovesAKilledRunsPartAndNoOtherFile) {
  program_run how = program({});
  if (!part_files) {
    how.command = without_unnamed_files(how.command);
    if (how.command.empty()) GTEST_SKIP() << "the picture has no name until complete here";
  }
  const fs::path tmp = dir / "tmp";
  std::ofstream(dir / "stdin") << write_long_enough_to_interrupt;
  const started_program killed = start_program(how);
  bool writing = false;
  for (int k = 0; k < 120000 && !writing && !has_ended(killed); ++k) {
    writing = writes_rows_into(killed.id, tmp);
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::vector<fs::path> part = pictures_left();
  if (writing && part.size() == 1) {
    const int file = open(part[0].c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_LE(0, file) << std::strerror(errno);
    EXPECT_NE(0, flock(file, LOCK_EX | LOCK_NB)) << "the writer does not hold its part's lock";
    close(file);
  }
  send_signal(killed, SIGKILL);
  ran(wait_for(killed), tmp);
  ASSERT_TRUE(writing) << "the picture's rows were never written: " << slurp(dir / "stderr");
  ASSERT_EQ(1u, part.size());
  ASSERT_EQ(part, pictures_left());

  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "precious";
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  const auto plant = [&](const char* name, mode_t mode) {
    const fs::path file = tmp / name;
    const int made = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    EXPECT_LE(0, made) << file << ": " << std::strerror(errno);
    EXPECT_EQ(0, fchmod(made, mode));
    return made;
  };
  const int locked = plant(".worldgen-Locked.part", 0600);
  EXPECT_EQ(0, flock(locked, LOCK_EX));
  close(plant(".worldgen-Making.part", 0));
  close(plant(".worldgen-Short.part", 0600));  // not a part's name
  fs::create_symlink(victim, tmp / ".worldgen-Linked.part");
  EXPECT_EQ(0, mkfifo((tmp / ".worldgen-AFifo0.part").c_str(), 0600));
  if (geteuid() == 0) {
    const int others = plant(".worldgen-Others.part", 0600);
    EXPECT_EQ(0, fchown(others, 65534, 65534));  // nobody's
    close(others);
  }
  std::vector<std::pair<fs::path, fs::file_type>> planted;
  for (const fs::path& file : pictures_left())
    if (file != part[0]) planted.emplace_back(file, fs::symlink_status(file).type());

  std::ofstream(dir / "stdin") << "regular\n32\n";
  const program_status second = run_program(how);
  ran(second, tmp);
  close(locked);
  ASSERT_EQ(0, second.exit_code) << slurp(dir / "stderr");
  ASSERT_TRUE(wait_for_shown());
  EXPECT_FALSE(fs::exists(fs::symlink_status(part[0]))) << "the killed run's part is left";
  EXPECT_EQ("precious", slurp(victim));
  std::vector<fs::path> pictures;
  for (const fs::path& file : pictures_left()) {
    const auto kept = std::find_if(planted.begin(), planted.end(),
                                   [&](const auto& was) { return was.first == file; });
    if (kept == planted.end())
      pictures.push_back(file);
    else
      EXPECT_EQ(kept->second, fs::symlink_status(file).type()) << file;
  }
  for (const auto& [file, type] : planted)
    EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << file << " was removed";
  ASSERT_EQ(1u, pictures.size());
  EXPECT_EQ(0u, pictures[0].filename().string().rfind("worldgen-", 0)) << pictures[0];
}

// A filesystem with no file without a name, no hard link and no rename that refuses to replace
// (FAT through FUSE, where this test can mount one): the picture is still written under a part
// name and renamed only when whole, and an interruption still leaves nothing.
TEST_F(EndToEnd, OnAFilesystemWithoutLinksThePictureIsStillRenamedWhole) {
  const fs::path image = dir / "fat.img", fat = dir / "fat";
  fs::create_directories(fat);
  if (!mount_fat(image, fat))
    GTEST_SKIP() << "cannot mount FAT through FUSE here (mkfs.fat, fusefat)";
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
