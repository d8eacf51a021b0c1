// The hand-off where the viewer is a program found on PATH (xdg-open, or open on macOS) and
// started in a session of its own: which file is taken for it, and what it shares with us.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

// The stand-in viewer as the program finds it, the only file in its folder.
fs::path viewer_script(const fs::path& bin) {
  fs::path script;
  for (const auto& entry : fs::directory_iterator(bin)) script = entry.path();
  return script;
}

// A viewer that is there but cannot run (a script whose interpreter is missing) is named by its
// full path with the system's reason; the picture is kept, as when there is no viewer.
TEST_F(EndToEnd, AViewerThatCannotRunIsNamedWithItsReason) {
#ifdef WORLDGEN_EMULATED
  GTEST_SKIP() << "the emulator does not report a failed exec from posix_spawn";
#endif
  ASSERT_TRUE(fs::is_directory(dir / "bin"));
  const fs::path script = viewer_script(dir / "bin");
  std::ofstream(script) << "#!/nonexistent/interpreter\n";
  const run_result r = run("regular\n16\n");
  EXPECT_EQ(1, r.status);
  expect_one_line(r.err);
  EXPECT_NE(std::string::npos, r.err.find(script.string() + ": No such file or directory"))
      << r.err;
  const std::vector<fs::path> left = pictures_left();
  ASSERT_EQ(1u, left.size());
  EXPECT_NE(std::string::npos, r.err.find(left[0].string())) << r.err;
}

// On PATH, what a shell would skip is skipped: a folder named as the viewer, and a file so named
// that may not be run (a script saved without its execute bit); the viewer further on shows
// the picture.
TEST_F(EndToEnd, OnlyAnExecutableFileOnPathIsTakenForTheViewer) {
  const fs::path script = viewer_script(dir / "bin");
  fs::create_directories(dir / "folder" / script.filename());
  fs::create_directories(dir / "unrunnable");
  std::ofstream(dir / "unrunnable" / script.filename()) << "#!/bin/sh\nexit 0\n";
  fs::permissions(dir / "unrunnable" / script.filename(),
                  fs::perms::owner_read | fs::perms::owner_write);
  for (const char* earlier : {"folder", "unrunnable"}) {
    SCOPED_TRACE(earlier);
    fs::remove(shown());
    std::ofstream(dir / "stdin") << "regular\n16\n";
    program_run how = program({});
    for (std::string& entry : how.environment)
      if (entry.rfind("PATH=", 0) == 0) entry.insert(5, (dir / earlier).string() + ":");
    const program_status status = run_program(how);
    ran(status, dir / "tmp");
    EXPECT_EQ(0, status.exit_code) << slurp(dir / "stderr");
    EXPECT_TRUE(wait_for_shown());
  }
}

// Whoever reads the program's output gets to its end without waiting for the viewer, and input
// left after the two replies stays unread: the viewer gets neither stream. The input left is
// far more than the program's read buffer, so that a viewer given it would see the rest.
TEST_F(EndToEnd, TheViewerGetsNeitherOurInputNorOurOutput) {
  const fs::path viewer_input = dir / "viewer-stdin";
  viewer->run_first("cat > '" + viewer_input.string() + "'; echo from the viewer");
  ASSERT_EQ(0, run("regular\n8\n" + std::string(1 << 20, 'x') + "\nleft over\n").status);
  ASSERT_TRUE(wait_for_shown());
  EXPECT_EQ(prompts, slurp(dir / "stdout"));
  EXPECT_EQ("", slurp(viewer_input));
}

// Whoever reads the program's stderr to its end (a pipe: `2>&1 | tee`, a captured run) gets to
// it without waiting for the viewer, which still has the picture; in a file, the viewer's own
// errors still reach the user.
TEST_F(EndToEnd, NobodyWaitsForTheViewerWhoCapturesStderr) {
  // The viewer holds on until the test lets it go: a caller that waited for it would return
  // only after it finished. It gives up after 30 s, so that such a run still ends.
  const fs::path release = dir / "release";
  viewer->run_first("echo from the viewer >&2; k=0; while [ ! -e '" + release.string() +
                    "' ] && [ $k -lt 300 ]; do sleep 0.1; k=$((k + 1)); done");
  const fs::path captured = dir / "captured";
  const struct {
    const char* name;
    const char* shell;  // $out: where it goes; "$@": the program
    bool viewer_heard;
  } cases[] = {
      {"both streams through a pipe", "\"$@\" 2>&1 | cat > \"$out\"", false},
      {"stderr alone through a pipe", "\"$@\" 2>&1 >/dev/null | cat > \"$out\"", false},
      {"stderr in a file", "\"$@\" 2> \"$out\"", true},
      // As `out=$( { exec 4>&1; worldgen 2>&1; } )` keeps it: the pipe read to its end is on 4
      // too, which no stream of the viewer's is.
      {"the same pipe kept on descriptor 4 too", "{ exec 4>&1; \"$@\" 2>&1; } | cat > \"$out\"",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(release);
    std::ofstream(dir / "stdin") << "regular\n16\n";
    program_run how = program({});
    how.command = {
        "/bin/sh",       "-c", std::string("out=$1; shift; ") + c.shell, "sh", captured.string(),
        WORLDGEN_COMMAND};
    const program_status status = run_program(how);
    EXPECT_EQ(0, status.exit_code);
    // The viewer was started before the run returned (its mark may land a moment after), and
    // it was still held when the run returned.
    ASSERT_TRUE(appears(viewer->started())) << "no viewer was started";
    EXPECT_FALSE(fs::exists(viewer->finished())) << "the run returned only after the viewer ended";
    std::ofstream(release).close();
    ASSERT_TRUE(appears(viewer->finished()));
    EXPECT_EQ(c.viewer_heard, slurp(captured).find("from the viewer") != std::string::npos)
        << slurp(captured);
    for (const fs::path& mark : {viewer->started(), viewer->finished()}) fs::remove(mark);
  }
}

// Whether reading `pipe` to its end, as a `$( )` capture or `| cat` does, gets there before
// `deadline`. What it reads is dropped.
bool reads_to_its_end(int pipe, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd ready{pipe, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(pipe, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

// Whatever the run was started with, the viewer starts with its three streams alone, no signal
// blocked and every signal at its default action: a caller's descriptors left open (4, a pipe
// the caller reads to its end as a `$( )` capture does, and 9, a file), signals it blocked, and
// signals it ignored (nohup's SIGHUP, a parent's SIGPIPE or SIGINT). The caller gets to the
// pipe's end while the viewer is still open. Under an emulator, whose signals and descriptors
// are its own, the pipe's end alone is checked.
TEST_F(EndToEnd, TheViewerStartsWithNothingOfWhatTheRunWasStartedWith) {
  // The viewer holds on until the test lets it go, as in the test above.
  const fs::path release = dir / "release";
  viewer->run_first("k=0; while [ ! -e '" + release.string() +
                    "' ] && [ $k -lt 300 ]; do sleep 0.1; k=$((k + 1)); done");
  int capture[2];
  ASSERT_EQ(0, pipe(capture));
  for (const int end : capture) fcntl(end, F_SETFD, FD_CLOEXEC);  // for this run alone
  const int held = open((dir / "held").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  std::ofstream(dir / "stdin") << "regular\n16\n";
  program_run how = program({});
  how.passed = {{capture[1], 4}, {held, 9}};
  how.ignored_signals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};
  how.blocked_signals = how.ignored_signals;
  how.blocked_signals.insert(how.blocked_signals.end(), {SIGCHLD, SIGWINCH, SIGCONT});
  const started_program started = start_program(how);
  close(capture[1]);
  close(held);
  const program_status status = wait_for(started);
  ran(status, dir / "tmp");
  EXPECT_EQ(0, status.exit_code) << slurp(dir / "stderr");
  const bool reached_end = reads_to_its_end(capture[0], viewer_deadline());
  close(capture[0]);
  ASSERT_TRUE(appears(viewer->started())) << "no viewer was started";
  EXPECT_TRUE(reached_end) << "the pipe on descriptor 4 ended only with the viewer";
  EXPECT_FALSE(fs::exists(viewer->finished())) << "the viewer ended before it was let go";
  const std::optional<viewer_inheritance> inherited = viewer->inherited();
  std::ofstream(release).close();
  EXPECT_TRUE(wait_for_shown());
  if (!inherited) GTEST_SKIP() << "the stand-in notes nothing under an emulator";
  EXPECT_EQ((std::vector<int>{0, 1, 2}), inherited->descriptors);
  EXPECT_EQ(std::vector<int>{}, inherited->blocked_signals);
  EXPECT_EQ(std::vector<int>{}, inherited->ignored_signals);
}

}  // namespace
