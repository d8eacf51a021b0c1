#include <winerror.h>

#include <cstdlib>

#include "common/windows_error.h"
#include "tests/hostile_surroundings.h"

namespace fs = std::filesystem;

// A folder as stdin, which fails before any work is done (the size asked for then would take a
// while), and odd temporary folders: Windows takes its temporary folder from TMP, else TEMP,
// else the user's profile. Windows has no full device. Closed streams are left out: wine gives
// a program started without stdin or stdout a hidden console of its own instead, which waits
// for typing or takes the output.
std::vector<surroundings> hostile_surroundings(const fs::path& dir) {
  const std::string large = "regular\n20000\n", small = "regular\n16\n";
  const auto temporary = [](const std::string& folder) {
    return std::vector<std::string>{"TMP=" + folder, "TEMP=" + folder};
  };
  const char* profile = std::getenv("USERPROFILE");
  return {
      {"stdin is a folder", {.in = dir}, large, "cannot read the reply: Invalid argument", {}},
      {"TMP names a missing folder",
       {.environment = temporary((dir / "missing").string())},
       small,
       "missing (TMP): " + windows_error_text(ERROR_PATH_NOT_FOUND),
       {}},
      {"TMP names a missing folder, with a newline and an escape in its name",
       {.environment = temporary((dir / "new\nline\x1b[0m").string())},
       small,
       "new\\nline\\x1b[0m (TMP): " + windows_error_text(ERROR_INVALID_NAME),
       {}},
      {"TMP and TEMP empty", {.environment = temporary("")}, small, "", profile ? profile : ""},
      {"TMP relative, starting with -",
       {.directory = dir, .environment = temporary("-x")},
       small,
       "",
       dir / "-x"},
  };
}
