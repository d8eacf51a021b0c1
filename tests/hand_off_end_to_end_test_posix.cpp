// The hand-off where the viewer is a program found on PATH (xdg-open, or open on macOS) and
// started in a session of its own: which file is taken for it, and what it shares with us.

#include <fstream>
#include <string>
#include <vector>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

// The stand-in viewer's script, the only file in its folder.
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

}  // namespace
