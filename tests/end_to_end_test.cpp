// Runs the built program as a user would: replies on stdin, a stand-in xdg-open first on PATH
// that copies the picture it is handed, and a private temporary directory.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "colouring/palettes.h"
#include "terrain/terrain.h"
#include "tests/png_reader.h"

namespace fs = std::filesystem;

namespace {

const std::string prompts =
    "Would you like \"lava\" or \"regular\"? (Type anything else for random colours)  "
    "How big would you like your world (in px)?";

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct run_result {
  int status = -1;
  std::string out, err;
};

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "worldgen-e2e-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir = pattern;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "tmp");
    // Copy, then rename, so that the test never sees half a file.
    std::ofstream(dir / "bin" / "xdg-open")
        << "#!/bin/sh\ncp \"$1\" \"" << (dir / "shown.part").string() << "\" && mv \""
        << (dir / "shown.part").string() << "\" \"" << shown().string() << "\"\n";
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path shown() const { return dir / "shown.png"; }

  // Runs worldgen with `input` on stdin. PATH holds the stand-in viewer unless `with_viewer`
  // is false, in which case it holds nothing that can open a picture.
  run_result run(const std::string& input, bool with_viewer = true) {
    std::ofstream(dir / "stdin", std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir / "stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = "PATH=" + (dir / "bin").string() + (with_viewer ? ":/usr/bin:/bin" : "");
    if (!with_viewer) fs::remove(dir / "bin" / "xdg-open");
    std::string tmpdir = "TMPDIR=" + (dir / "tmp").string();
    char* env[] = {path.data(), tmpdir.data(), nullptr};
    char program[] = WORLDGEN_EXECUTABLE;
    char* argv[] = {program, nullptr};
    pid_t pid;
    run_result result;
    EXPECT_EQ(0, posix_spawn(&pid, program, &actions, nullptr, argv, env));
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal";
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(dir / "stdout");
    result.err = slurp(dir / "stderr");
    return result;
  }

  // The program does not wait for the viewer, so its copy may land a moment after it exits.
  bool wait_for_shown() const {
    for (int k = 0; k < 200 && !fs::exists(shown()); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(shown());
  }

  std::vector<fs::path> pictures_left() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir / "tmp")) files.push_back(entry.path());
    return files;
  }

  fs::path dir;
};

TEST_F(EndToEnd, ShowsTheWorldWithItsFixedBandsWhereTheHeightsSayTheyAre) {
  const run_result r = run("lava\n 0256 ");  // no line terminator after the last reply
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(prompts, r.out);
  EXPECT_EQ("", r.err);
  ASSERT_TRUE(wait_for_shown());
  const decoded_png png = read_png(shown());
  ASSERT_EQ(256u, png.width);
  ASSERT_EQ(256u, png.height);
  EXPECT_EQ(PNG_COLOR_TYPE_RGB, png.color_type);

  const heightfield world = build_world(256, 100.0, {6, 0.5, 2.0, 1024, 1024, 0});
  int checked[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 256; ++i)
    for (std::size_t j = 0; j < 256; ++j) {
      const double h = world.row(i)[j];
      const std::uint8_t* p = &png.pixels[(i * 256 + j) * 3];
      const rgb got{p[0], p[1], p[2]};
      const int band = h >= -0.05 && h < 0.0 ? 0 : h >= 0.25 && h < 0.3 ? 1 : h >= 0.3 ? 2 : -1;
      if (band < 0) continue;
      const rgb want[] = {lava_palette.shore, lava_palette.mountain, lava_palette.top};
      ASSERT_EQ(want[band], got) << "row " << i << ", column " << j << ", height " << h;
      ++checked[band];
    }
  EXPECT_GT(checked[0], 0);
  EXPECT_GT(checked[1], 0);
  EXPECT_GT(checked[2], 0);
}

TEST_F(EndToEnd, SizeOneGivesOnePixel) {
  EXPECT_EQ(0, run("anything\r\n+1\r\n").status);
  ASSERT_TRUE(wait_for_shown());
  EXPECT_EQ(1u, read_png(shown()).width);
}

TEST_F(EndToEnd, RefusedRepliesEndWithOneLineAndShowNothing) {
  const struct {
    const char* input;
    int status;
  } cases[] = {
      {"regular\n64px\n", 1},
      {"regular\n6.4\n", 1},
      {"regular\n\n", 1},
      {"", 1},
      {"regular\n", 1},
      {"regular\n-1\n", 1},
      {"regular\n99999999999999999999\n", 1},
      {"regular\n4000000000\n", 1},
      {"regular\n0\n", 0},  // an empty world: a success with nothing to show
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << '"');
    const run_result r = run(c.input);
    EXPECT_EQ(c.status, r.status);
    if (c.status != 0) {
      ASSERT_FALSE(r.err.empty());
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(shown()));
    EXPECT_TRUE(pictures_left().empty());
  }
}

TEST_F(EndToEnd, NoViewerIsAFailureThatKeepsThePicture) {
  const run_result r = run("regular\n16\n", /*with_viewer=*/false);
  EXPECT_EQ(1, r.status);
  const std::vector<fs::path> left = pictures_left();
  ASSERT_EQ(1u, left.size());
  EXPECT_NE(std::string::npos, r.err.find(left[0].string())) << r.err;
  EXPECT_EQ(16u, read_png(left[0]).width);
}

}  // namespace
