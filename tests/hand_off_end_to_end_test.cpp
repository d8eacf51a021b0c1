// The picture handed to the desktop's viewer, and kept where no viewer can take it: on every
// system.

#include <string>
#include <vector>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

TEST_F(EndToEnd, NoViewerIsAFailureThatKeepsThePicture) {
  if (!viewer->take_away())
    GTEST_SKIP() << "the system has a .png handler of its own: no viewer cannot be arranged";
  const run_result r = run("regular\n16\n", {.with_viewer = false});
  EXPECT_EQ(1, r.status);
  const std::vector<fs::path> left = pictures_left();
  ASSERT_EQ(1u, left.size());
  EXPECT_NE(std::string::npos, r.err.find(left[0].string())) << r.err;
  EXPECT_EQ(16u, read_png(left[0]).width);
}

}  // namespace
