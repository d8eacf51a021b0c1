#include "tests/hostile_surroundings.h"

namespace fs = std::filesystem;

// Standard streams that are a folder, a full device or closed, and odd values of TMPDIR. The
// streams fail before any work is done: the size asked for then would take a while.
std::vector<surroundings> hostile_surroundings(const fs::path& dir) {
  const std::string large = "regular\n20000\n", small = "regular\n16\n";
  std::vector<surroundings> cases = {
      {"stdin is a directory", {.in = dir}, large, "cannot read the reply: Is a directory", {}},
      {"stdin closed", {.in = fs::path()}, large, "Bad file descriptor", {}},
      {"stdout closed", {.out = fs::path()}, large, "cannot write the question: Bad file", {}},
      {"TMPDIR names a missing folder",
       {.environment = {"TMPDIR=" + (dir / "missing").string()}},
       small,
       "missing (TMPDIR): No such file or directory",
       {}},
      {"TMPDIR names a missing folder, with a newline and an escape in its name",
       {.environment = {"TMPDIR=" + (dir / "new\nline\x1b[0m").string()}},
       small,
       "new\\nline\\x1b[0m (TMPDIR): No such file or directory",
       {}},
      {"TMPDIR empty", {.environment = {"TMPDIR="}}, small, "", "/tmp"},
      {"TMPDIR relative, starting with -",
       {.directory = dir, .environment = {"TMPDIR=-x"}},
       small,
       "",
       dir / "-x"},
  };
  if (fs::exists("/dev/full"))
    cases.push_back(
        {"stdout is a full device", {.out = fs::path("/dev/full")}, large, "No space left", {}});
  return cases;
}
