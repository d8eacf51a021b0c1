#include "picture_file/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

class FolderLock : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder = fs::temp_directory_path() / ("worldgen-lock-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(folder));
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

// One run at a time holds a folder; another waits no longer than it is told and goes on
// without, until the holder lets go; and the lock leaves nothing in the folder.
TEST_F(FolderLock, OneHolderAtATimeAndAWaitThatEnds) {
  constexpr std::chrono::milliseconds short_wait{30};
  {
    folder_lock first(folder, short_wait);
    ASSERT_TRUE(first.held());
    const folder_lock second(folder, short_wait);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_FALSE(first.held());
    const folder_lock third(folder, short_wait);
    EXPECT_TRUE(third.held());
  }
  const folder_lock after_the_end(folder, short_wait);
  EXPECT_TRUE(after_the_end.held());
  EXPECT_TRUE(fs::is_empty(folder));
}

// A folder that cannot be opened is no failure of the run: it goes on without the lock.
TEST_F(FolderLock, AFolderThatCannotBeOpenedIsNotLocked) {
  EXPECT_FALSE(folder_lock(folder / "missing").held());
  const fs::path file = folder / "file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(folder_lock(file).held());
}

}  // namespace
