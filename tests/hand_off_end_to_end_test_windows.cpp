// The hand-off where the viewer is whatever program is registered for .png, started through
// the shell: each of its failures in the system's own words.

#include <winerror.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/windows_error.h"
#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

// Each failure of the hand-off in the system's own words, and the registered program named
// where there is one: its whole report is known. The picture is kept, as when there is no
// viewer.
TEST_F(EndToEnd, AViewerThatCannotRunIsNamedWithItsReason) {
  std::ofstream(dir / "not-a-program.exe") << "text";
  fs::create_directories(dir / "a-folder.exe");
  const struct {
    const char* name;
    fs::path program;  // registered for .png; empty: nothing is
    unsigned long error;
  } cases[] = {
      {"no association", {}, ERROR_NO_ASSOCIATION},
      {"a missing program", dir / "missing.exe", ERROR_FILE_NOT_FOUND},
      {"a folder", dir / "a-folder.exe", ERROR_ACCESS_DENIED},
      {"not a program", dir / "not-a-program.exe", ERROR_BAD_FORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.program.empty() && !viewer->take_away()) {
      std::cout << "skipped the no-association case: the system has a .png handler of its own\n";
      continue;
    }
    if (!c.program.empty()) viewer->register_instead(c.program);
    const run_result r = run("regular\n16\n", {.with_viewer = !c.program.empty()});
    viewer->put_back();
    EXPECT_EQ(1, r.status);
    const std::vector<fs::path> left = pictures_left();
    ASSERT_EQ(1u, left.size());
    std::string expected = "worldgen: cannot start the image viewer";
    // Appended piece by piece: GCC 12 warns of an overlap, wrongly, in " " + a temporary.
    if (!c.program.empty()) expected.append(" ").append(c.program.string());
    expected.append(": ").append(windows_error_text(c.error));
    expected.append("; the picture is at ").append(left[0].string());
    EXPECT_EQ(expected + "\r\n", r.err);  // stderr in text mode
    EXPECT_EQ(16u, read_png(left[0]).width);
    fs::remove(left[0]);
  }
}

}  // namespace
