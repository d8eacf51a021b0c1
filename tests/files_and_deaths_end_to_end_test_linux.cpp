// The picture file on Linux's own filesystems, as root: in a ramfs (no size of its own) and on
// ext4 whose power is cut.

#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

#ifdef WORLDGEN_EMULATED
constexpr bool emulated = true;
#else
constexpr bool emulated = false;
#endif

// A folder in memory of no size of its own (Linux's ramfs) states no free space, as it has none
// to run out of: the picture is made there, never refused for the 0 bytes its figures give.
TEST_F(EndToEnd, APictureIsMadeInAFolderInMemoryOfNoSizeOfItsOwn) {
  const fs::path unbounded = dir / "ramfs";
  fs::create_directories(unbounded);
  if (mount("ramfs", unbounded.c_str(), "ramfs", 0, "mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a ramfs here (needs root)";
  const run_result r = run("Random\n600\n", {.tmpdir = unbounded});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(wait_for_shown());
  for (const fs::path& file : pictures_left(unbounded)) fs::remove(file);
  // Lazily, should the viewer still hold the picture open.
  umount2(unbounded.c_str(), MNT_DETACH);
}

// ext4's shutdown, as a power cut or a crash leaves the filesystem: 2 writes nothing more, 1
// first writes its journal (the names and sizes it holds), not the data held back.
#ifndef EXT4_IOC_SHUTDOWN
#define EXT4_IOC_SHUTDOWN _IOR('X', 125, __u32)
#endif

// A temporary folder on ext4 of its own on a loop device, whose power can be cut: shut down,
// unmounted and mounted again, as the next boot finds it. Its journal commits every second (not
// every five), so that a cut a little after a run finds what a commit wrote. Linux, as root.
class PowerCut : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (emulated) GTEST_SKIP() << "an emulator's system calls are not the kernel's own";
    if (geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
    image = dir / "ext4.img";
    mount_point = dir / "ext4";
    fs::create_directories(mount_point);
    const std::string make = "truncate -s 160M '" + image.string() + "' && mkfs.ext4 -q -F '" +
                             image.string() + "' > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot make ext4 here (mkfs.ext4)";
    if (!mount_again()) GTEST_SKIP() << "cannot mount a loop device here";
  }

  void TearDown() override {
    unmount();
    // mount's loop device goes with the unmount (autoclear); any left is detached.
    const std::string detach =
        "losetup -j '" + image.string() + "' -n -O NAME | xargs -r -n1 losetup -d";
    if (!image.empty() && std::system(detach.c_str()) != 0)
      ADD_FAILURE() << "cannot detach the loop device of " << image;
    EndToEnd::TearDown();
  }

  bool mount_again() {
    mounted = std::system(("mount -o loop,commit=1 '" + image.string() + "' '" +
                           mount_point.string() + "' > /dev/null 2>&1")
                              .c_str()) == 0;
    if (mounted) fs::create_directories(tmp());
    return mounted;
  }

  // Busy for a moment after a program that had a file there ends; then lazily.
  void unmount() {
    if (!mounted) return;
    for (int k = 0; k < 100 && umount(mount_point.c_str()) != 0; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::system(("mountpoint -q '" + mount_point.string() + "'").c_str()) == 0) {
      ADD_FAILURE() << "cannot unmount " << mount_point;
      umount2(mount_point.c_str(), MNT_DETACH);
    }
    mounted = false;
  }

  void cut(__u32 flag) const {
    const int folder = open(mount_point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(0, ioctl(folder, EXT4_IOC_SHUTDOWN, &flag)) << std::strerror(errno);
    close(folder);
  }

  fs::path tmp() const { return mount_point / "t"; }

  fs::path image, mount_point;
  bool mounted = false;
};

// A power cut (or a crash) at moments during and after a run: what has a picture's name after
// the next mount is a whole picture, never an empty or partial one. The name is given only once
// every byte is on the disk (synced first). On the path this build makes (without a name, or a
// part renamed when complete).
TEST_F(PowerCut, APictureNameShowsAWholePictureAfterACut) {
  constexpr std::uint32_t side = 2048;
  enum moment { while_writing, as_the_run_ends, after_a_commit };
  const struct {
    __u32 flag;
    moment when;
  } cases[] = {{2, while_writing}, {2, as_the_run_ends}, {2, after_a_commit},
               {1, while_writing}, {1, as_the_run_ends}, {1, after_a_commit}};
  // No viewer: its copy would read the picture, and a copy (cp) may sync what it reads first.
  // The run then fails, leaving its picture.
  ASSERT_TRUE(viewer->take_away());
  int pictures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << ", "
                                    << (c.when == while_writing     ? "while writing"
                                        : c.when == as_the_run_ends ? "as the run ends"
                                                                    : "after a journal commit"));
    std::ofstream(dir / "stdin") << "Random\n" << side << "\n";
    const started_program started = start_program(program({.tmpdir = tmp()}));
    if (c.when == while_writing) {
      bool writing = false;
      while (!writing && !has_ended(started)) writing = writes_rows_into(started.id, tmp());
      EXPECT_TRUE(writing) << "the run ended before its rows were written";
      cut(c.flag);
    }
    wait_for(started);
    if (c.when != while_writing) {
      EXPECT_EQ(1u, pictures_left(tmp()).size())
          << "no picture was made: " << slurp(dir / "stderr");
      if (c.when == after_a_commit) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      cut(c.flag);
    }
    unmount();
    ASSERT_TRUE(mount_again());
    for (const fs::path& file : pictures_left(tmp())) {
      if (file.filename().string().rfind("worldgen-", 0) != 0) continue;  // a part may stay
      ++pictures;
      try {
        EXPECT_EQ(side, read_png(file).width) << file;
      } catch (const std::exception& error) {
        ADD_FAILURE() << file << " (" << fs::file_size(file)
                      << " bytes) is no whole picture: " << error.what();
      }
    }
    fs::remove_all(tmp());
    fs::create_directories(tmp());
  }
  std::cout << pictures << " of " << std::size(cases) << " cuts found a whole picture\n";
}
}  // namespace
