// Runs in a container's memory cgroup, Linux's: each either works or ends with the one-line
// memory message, never the system's out-of-memory killer, with a picture in memory (tmpfs)
// counted and the file cache taken as room left.

#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/vfs.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/end_to_end.h"

namespace fs = std::filesystem;

namespace {

// Under an emulator its own memory is charged to the cgroup as well.
constexpr bool emulated =
#ifdef WORLDGEN_EMULATED
    true;
#else
    false;
#endif

// A memory cgroup of its own under this process's, limited to `limit` bytes with no swap, or
// an empty path where none can be made (not root, no writable memory controller).
fs::path make_memory_cgroup(const std::string& name, long long limit) {
  std::ifstream self("/proc/self/cgroup");
  for (std::string line; std::getline(self, line);) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const fs::path path = fs::path(line.substr(second + 1)).relative_path();
    const bool v1 = ("," + controllers + ",").find(",memory,") != std::string::npos;
    if (!v1 && !controllers.empty()) continue;
    const fs::path group =
        (v1 ? fs::path("/sys/fs/cgroup/memory") : fs::path("/sys/fs/cgroup")) / path / name;
    std::error_code error;
    if (!fs::create_directory(group, error)) continue;
    const char* limit_file = v1 ? "memory.limit_in_bytes" : "memory.max";
    if (!(std::ofstream(group / limit_file) << limit << std::flush)) {
      fs::remove(group, error);
      continue;
    }
    std::ofstream(group / (v1 ? "memory.memsw.limit_in_bytes" : "memory.swap.max")) << limit;
    return group;
  }
  return {};
}

// A cgroup can be removed once the last process in it (here, a viewer) has ended.
void remove_cgroup(const fs::path& group) {
  for (int k = 0; k < 500; ++k) {
    std::error_code error;
    if (fs::remove(group, error) || !fs::exists(group)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
// In a container whose memory limit is near what a size needs, the run either works or ends
// with the one-line memory message; the system's out-of-memory killer never ends it. Limits
// sweep past what a 3000 world holds (its bands, the noise's tables and the compressor, about
// 8 MB beside the program).
TEST_F(EndToEnd, AContainersLimitIsRespectedNearTheEdge) {
  if (emulated) GTEST_SKIP() << "the emulator's own memory is charged to the cgroup as well";
  if (under_address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory is charged to the cgroup as well";
  const std::string name = "worldgen-e2e-" + dir.filename().string();
  const fs::path probe = make_memory_cgroup(name, 1LL << 30);
  if (probe.empty()) GTEST_SKIP() << "no memory cgroup can be made here (needs root and cgroups)";
  remove_cgroup(probe);
  int worked = 0, refused = 0;
  for (long long limit = 2LL << 20; limit <= 32LL << 20; limit += 1 << 20) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    const fs::path group = make_memory_cgroup(name, limit);
    ASSERT_FALSE(group.empty());
    struct removal {
      fs::path group;
      ~removal() { remove_cgroup(group); }
    } const remove_group{group};
    fs::remove(shown());
    const run_result r = run("regular\n3000\n", {.cgroup = group});
    // The first run unlike either outcome ends the test: every limit would repeat it.
    ASSERT_FALSE(HasFailure()) << "ended by a signal";
    if (r.status == 0) {
      ++worked;
      ASSERT_EQ("", r.err) << "a failure reported as a success";
      ASSERT_TRUE(wait_for_shown());
    } else {
      ASSERT_EQ(1, r.status);
      ASSERT_NE(std::string::npos, r.err.find("not enough memory")) << r.err;
      expect_one_line(r.err);
      ++refused;
    }
    for (const fs::path& file : pictures_left()) fs::remove(file);
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(worked, 0);
}

// A picture written into a folder in memory (tmpfs) is charged to the container as it grows:
// counted with the run's memory, a size whose picture would pass the limit is refused at once
// with the memory message, where it would otherwise be killed part-way; a smaller one works.
TEST_F(EndToEnd, APictureInMemoryIsCountedWithTheContainersMemory) {
  if (emulated) GTEST_SKIP() << "the emulator's own memory is charged to the cgroup as well";
  if (under_address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory is charged to the cgroup as well";
  const fs::path group =
      make_memory_cgroup("worldgen-e2e-tmpfs-" + dir.filename().string(), 48LL << 20);
  if (group.empty()) GTEST_SKIP() << "no memory cgroup can be made here (needs root and cgroups)";
  const fs::path in_memory = dir / "in-memory";
  fs::create_directories(in_memory);
  if (mount("tmpfs", in_memory.c_str(), "tmpfs", 0, "size=256m,mode=0700") != 0) {
    remove_cgroup(group);
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  const struct {
    long long size;
    int status;
  } cases[] = {
      {3000, 0},   // a picture of about 5 MB
      {10000, 1},  // about 55 MB: past the limit by itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove(shown());
    const run_result r =
        run("Random\n" + std::to_string(c.size) + "\n", {.tmpdir = in_memory, .cgroup = group});
    EXPECT_EQ(c.status, r.status) << r.err;
    if (c.status != 0) {
      expect_one_line(r.err);
      EXPECT_NE(std::string::npos, r.err.find("not enough memory")) << r.err;
      EXPECT_NE(std::string::npos, r.err.find("its picture in memory")) << r.err;
    } else {
      EXPECT_TRUE(wait_for_shown());
    }
    for (const fs::path& file : pictures_left(in_memory)) fs::remove(file);
  }
  umount(in_memory.c_str());
  remove_cgroup(group);
}

// File cache is reclaimed before anything is killed: in a container whose limit is taken up
// by the cache of a file bigger than the limit (written from inside it), a size needing about
// half the limit beside the program runs.
TEST_F(EndToEnd, AContainersFileCacheIsRoomLeft) {
  if (emulated) GTEST_SKIP() << "the emulator's own memory is charged to the cgroup as well";
  const fs::path group =
      make_memory_cgroup("worldgen-e2e-cache-" + dir.filename().string(), 24LL << 20);
  if (group.empty()) GTEST_SKIP() << "no memory cgroup can be made here (needs root and cgroups)";
  struct statfs folder {};
  if (statfs(dir.c_str(), &folder) != 0 || folder.f_type == TMPFS_MAGIC) {
    remove_cgroup(group);
    GTEST_SKIP() << "the test's folder is in memory (tmpfs): its files are no file cache";
  }
  program_run fill = program({});
  fill.command = {"/bin/sh", "-c", "dd if=/dev/zero of=\"$0\" bs=1M count=48 conv=fsync 2>&1",
                  (dir / "cache").string()};
  fill.cgroup = group;
  const program_status filled = run_program(fill);
  EXPECT_EQ(0, filled.exit_code) << slurp(dir / "stdout");

  program_run how = program({});
  std::ofstream(dir / "stdin") << "regular\n6000\n";  // bands, tables, compressor: 10 MB
  how.cgroup = group;
  const program_status status = run_program(how);
  ran(status, dir / "tmp");
  EXPECT_EQ(0, status.signal);
  EXPECT_EQ(0, status.exit_code) << slurp(dir / "stderr");
  EXPECT_TRUE(wait_for_shown());
  fs::remove(dir / "cache");
  remove_cgroup(group);
}

}  // namespace
