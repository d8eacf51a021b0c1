// The picture file in a temporary directory others share: never a planted name's target, on
// every system.

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

// Names an attacker might plant in the shared temporary directory are never followed, and stay
// what was planted. A symbolic link needs a privilege on Windows, and wine reports one made
// without making it: a hard link, which anyone may make, stands in where none appears.
TEST_F(EndToEnd, PlantedLinksAreNeitherFollowedNorReplaced) {
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "precious";
  std::vector<std::pair<fs::path, fs::file_type>> planted;
  for (const char* name :
       {"worldgen-XXXXXX.png", "worldgen.png", "world.png", "worldgen-000000.png",
        ".worldgen-XXXXXX.part", ".worldgen-000000.part"}) {
    const fs::path link = dir / "tmp" / name;
    std::error_code refused;
    fs::create_symlink(victim, link, refused);
    if (!fs::is_symlink(link)) fs::create_hard_link(victim, link);
    planted.emplace_back(link, fs::symlink_status(link).type());
  }
  ASSERT_EQ(0, run("regular\n32\n").status);
  ASSERT_TRUE(wait_for_shown());
  EXPECT_EQ("precious", slurp(victim));
  std::vector<fs::path> created;
  for (const fs::path& file : pictures_left()) {
    const auto link = std::find_if(planted.begin(), planted.end(),
                                   [&](const auto& plant) { return plant.first == file; });
    if (link == planted.end()) {
      created.push_back(file);
      continue;
    }
    EXPECT_EQ("precious", slurp(file));
    EXPECT_EQ(link->second, fs::symlink_status(file).type()) << file;
  }
  ASSERT_EQ(1u, created.size());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(created[0])));
}

}  // namespace
