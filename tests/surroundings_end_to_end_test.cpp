// Surroundings a user or a script may give the program: its standard streams and temporary
// folder, as each system has them (hostile_surroundings.h).

#include <string>

#include "tests/end_to_end.h"
#include "tests/hostile_surroundings.h"

namespace fs = std::filesystem;

namespace {

// A failure is one line naming its cause; an odd but usable temporary folder still works, and
// the viewer is handed an absolute path.
TEST_F(EndToEnd, HostileSurroundingsFailWithTheirCauseOrWork) {
  fs::create_directories(dir / "-x");
  for (const surroundings& c : hostile_surroundings(dir)) {
    SCOPED_TRACE(c.name);
    fs::remove(shown());
    const run_result r = run(c.input, c.how);
    if (!c.failure.empty()) {
      EXPECT_EQ(1, r.status);
      expect_one_line(r.err);
      EXPECT_NE(std::string::npos, r.err.find(c.failure)) << r.err;
      EXPECT_TRUE(pictures_left().empty());
      continue;
    }
    EXPECT_EQ(0, r.status) << r.err;
    ASSERT_TRUE(wait_for_shown());
    const fs::path handed = slurp(shown().string() + ".path");
    EXPECT_TRUE(handed.is_absolute()) << handed;
    EXPECT_EQ(c.folder, handed.parent_path());
    fs::remove(handed);
  }
}

}  // namespace
