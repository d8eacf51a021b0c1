#include "picture_file/part_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_program.h"

namespace fs = std::filesystem;

namespace {

// The names in order; a draw past them fails the test.
name_draw scripted(std::vector<std::string> names) {
  auto next = std::make_shared<std::size_t>(0);
  return [names, next] {
    if (*next == names.size()) {
      ADD_FAILURE() << "an unplanned draw";
      return std::string("ZZZZZZ");
    }
    return names[(*next)++];
  };
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder where the first names drawn are taken, as another user or an attacker might take
// them: a link to someone's file, a dangling link (opened or renamed onto, it would make the
// file it names) and someone's own file.
class TakenNames : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("worldgen-part-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(dir));
    std::ofstream(dir / "victim") << "precious";
  }
  void TearDown() override { fs::remove_all(dir); }

  void take(const std::string& start, const char* suffix) {
    fs::create_symlink(dir / "victim", start + "AAAAAA" + suffix);
    fs::create_symlink(dir / "made", start + "BBBBBB" + suffix);
    std::ofstream(start + "CCCCCC" + suffix) << "someone's";
  }

  void expect_untouched(const std::string& start, const char* suffix) const {
    EXPECT_EQ("precious", slurp(dir / "victim"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "made")));
    EXPECT_EQ(dir / "victim", fs::read_symlink(start + "AAAAAA" + suffix));
    EXPECT_EQ(dir / "made", fs::read_symlink(start + "BBBBBB" + suffix));
    EXPECT_EQ("someone's", slurp(start + "CCCCCC" + suffix));
  }

  fs::path dir;
};

TEST_F(TakenNames, ANewFileTakesTheFirstFreeNameForItsOwnerAlone) {
  const std::string start = (dir / ".worldgen-").string();
  take(start, ".part");
  std::string name;
  const int file =
      create_new_file(start, ".part", name, scripted({"AAAAAA", "BBBBBB", "CCCCCC", "DDDDDD"}));
  ASSERT_GE(file, 0) << std::strerror(errno);
  ASSERT_EQ(1, write(file, "x", 1));
  close(file);
  EXPECT_EQ(start + "DDDDDD.part", name);
  EXPECT_EQ("x", slurp(name));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(name).permissions() & fs::perms::all);
  expect_untouched(start, ".part");
}

TEST_F(TakenNames, RenamingTakesTheFirstFreeNameAndLeavesNoOther) {
  const std::string start = (dir / "worldgen-").string();
  take(start, ".png");
  const fs::path part = dir / ".worldgen-DDDDDD.part";
  std::ofstream(part) << "picture";
  std::string name;
  EXPECT_EQ(0, rename_to_new(part.string(), start, ".png", name,
                             scripted({"AAAAAA", "BBBBBB", "CCCCCC", "DDDDDD"})));
  EXPECT_EQ(start + "DDDDDD.png", name);
  EXPECT_EQ("picture", slurp(name));
  EXPECT_FALSE(fs::exists(part));
  expect_untouched(start, ".png");
}

// The way a picture is named where the filesystem has no hard links (FAT, exFAT).
TEST_F(TakenNames, TheRenameThatRefusesToReplaceRefusesEveryTakenName) {
  const std::string start = (dir / "worldgen-").string();
  take(start, ".png");
  const fs::path part = dir / ".worldgen-DDDDDD.part";
  std::ofstream(part) << "picture";
  for (const char* taken : {"AAAAAA", "BBBBBB", "CCCCCC"}) {
    SCOPED_TRACE(taken);
    const int error = rename_no_replace(part.c_str(), (start + taken + ".png").c_str());
    if (error == ENOSYS) GTEST_SKIP() << "this system has no such rename";
    EXPECT_EQ(EEXIST, error) << std::strerror(error);
  }
  expect_untouched(start, ".png");
  EXPECT_EQ(0, rename_no_replace(part.c_str(), (start + "DDDDDD.png").c_str()));
  EXPECT_EQ("picture", slurp(start + "DDDDDD.png"));
  EXPECT_FALSE(fs::exists(part));
}

// The handler's signals are those the system itself ends a program with: one taken for ending
// it that does not would remove the part of a run that goes on (SIGWINCH at each resize of its
// terminal, SIGINFO at macOS's status key), one missed would leave the part.
TEST(EndsByDefault, SaysWhatTheSystemDoes) {
#ifdef WORLDGEN_EMULATED
  GTEST_SKIP() << "an emulator's signals are its own, not the system's";
#endif
  sigset_t all;
  sigfillset(&all);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&all, signal) != 1) continue;  // the C library's own
    SCOPED_TRACE(testing::Message() << "signal " << signal << " (" << strsignal(signal) << ")");
    EXPECT_EQ(default_action_of(signal) == signal_default::ends, ends_by_default(signal));
  }
}

}  // namespace
