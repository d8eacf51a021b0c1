#include "common/linux_figures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

TEST(AvailableFromMeminfo, ReadsMemAvailableInKilobytes) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"MemTotal:       24683520 kB\nMemFree:        22359488 kB\n"
       "MemAvailable:   24284096 kB\nBuffers:          123 kB\n",
       std::uint64_t{24284096} * 1024},
      {"MemAvailable: 6291456 kB", std::uint64_t{6} << 30},  // above 4 GiB, no final newline
      {"MemTotal: 1 kB\nMemFree: 1 kB\n", std::nullopt},     // kernels before 3.14
      {"MemAvailable: lots\n", std::nullopt},
      {"XMemAvailable: 5 kB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, available_from_meminfo(c.text));
  }
}

// A cgroup file system laid out in a scratch folder as /sys/fs/cgroup is.
class ContainerFigures : public testing::Test {
 protected:
  void SetUp() override {
    root =
        fs::temp_directory_path() / ("worldgen-cgroup-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  void put(const fs::path& file, const std::string& text) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  }

  memory_figures read(const std::string& self_cgroup) {
    memory_figures memory;
    read_container_figures(self_cgroup, root, memory);
    return memory;
  }

  fs::path root;
};

TEST_F(ContainerFigures, VersionTwoTakesTheTightestLimitUpToTheRoot) {
  put("user.slice/memory.max", "max\n");
  put("user.slice/memory.current", "900000000\n");
  put("user.slice/app/memory.max", std::to_string(8 * 1024 * mib) + "\n");  // 8 GiB
  put("user.slice/app/memory.current", std::to_string(100 * mib) + "\n");
  memory_figures memory = read("0::/user.slice/app\n");
  EXPECT_EQ(8 * 1024 * mib, memory.container_limit);
  EXPECT_EQ(100 * mib, memory.container_used);

  // A parent with less room left wins.
  put("user.slice/memory.max", std::to_string(1024 * mib) + "\n");
  memory = read("0::/user.slice/app\n");
  EXPECT_EQ(1024 * mib, memory.container_limit);
  EXPECT_EQ(900000000u, memory.container_used);
}

TEST_F(ContainerFigures, VersionOneReadsTheMemoryController) {
  put("memory/process_api/run7/memory.limit_in_bytes", "209715200\n");
  put("memory/process_api/run7/memory.usage_in_bytes", "1048576\n");
  put("memory/memory.limit_in_bytes", "9223372036854771712\n");  // no limit at the top
  put("memory/memory.usage_in_bytes", "2020655104\n");
  const memory_figures memory =
      read("9:name=systemd:/\n5:devices:/\n4:memory:/process_api/run7\n3:cpuset:/\n0::/\n");
  EXPECT_EQ(209715200u, memory.container_limit);
  EXPECT_EQ(1048576u, memory.container_used);
}

// Inside a container the cgroup's path names a folder the container cannot see: its own
// cgroup is the mount's root.
TEST_F(ContainerFigures, AContainersOwnCgroupIsTheMountsRoot) {
  put("memory.max", "536870912\n");
  put("memory.current", "4096\n");
  const memory_figures memory = read("0::/system.slice/docker-abc.scope\n");
  EXPECT_EQ(536870912u, memory.container_limit);
  EXPECT_EQ(4096u, memory.container_used);
}

// File cache not used lately is reclaimed before anything is killed: it is not counted as
// used. v1 counts the cgroup with its descendants (total_), as its usage does; the stat files
// carry both keys, so that the wrong one shows.
TEST_F(ContainerFigures, InactiveFileCacheIsNotCountedAsUsed) {
  const std::string v2_stat =
      "anon 104857600\nfile 734003200\nactive_file 10485760\ninactive_file 723517440\n"
      "total_inactive_file 1\n";
  put("app/memory.max", std::to_string(512 * mib) + "\n");
  put("app/memory.current", std::to_string(800 * mib) + "\n");  // more than the limit: cache
  put("app/memory.stat", v2_stat);
  memory_figures memory = read("0::/app\n");
  EXPECT_EQ(512 * mib, memory.container_limit);
  EXPECT_EQ(800 * mib - 723517440, memory.container_used);

  put("memory/run/memory.limit_in_bytes", std::to_string(300 * mib) + "\n");
  put("memory/run/memory.usage_in_bytes", std::to_string(290 * mib) + "\n");
  put("memory/run/memory.stat",
      "cache 283115520\ninactive_file 1\ntotal_cache 283115520\ntotal_inactive_file " +
          std::to_string(200 * mib) + "\n");
  memory = read("4:memory:/run\n");
  EXPECT_EQ(300 * mib, memory.container_limit);
  EXPECT_EQ(90 * mib, memory.container_used);

  // More inactive cache than use (figures read a moment apart) leaves nothing used; no stat
  // file counts the whole use.
  put("memory/run/memory.stat", "total_inactive_file " + std::to_string(400 * mib) + "\n");
  EXPECT_EQ(0u, read("4:memory:/run\n").container_used);
  fs::remove(root / "memory/run/memory.stat");
  EXPECT_EQ(290 * mib, read("4:memory:/run\n").container_used);
}

// Containers as they nest: the limit only on the container's root cgroup (an LXD or systemd
// container, where the process's own cgroup and its parents have none), or on an ancestor
// between them. Whichever leaves the least room is the one that counts. Each case is laid out
// as each version of the memory controller lays it out.
TEST_F(ContainerFigures, TheTightestLimitAnywhereUpToTheRootCounts) {
  // Where a version keeps a cgroup's figures, what it writes for no limit, and how
  // /proc/self/cgroup names the process's cgroup (v1: among other controllers' lines).
  const struct {
    const char* name;
    const char *controller, *limit_file, *used_file, *no_limit;
    const char *self_before, *self_after;
  } layouts[] = {
      {"v2", "", "memory.max", "memory.current", "max", "0::/", "\n"},
      {"v1", "memory", "memory.limit_in_bytes", "memory.usage_in_bytes", "9223372036854771712",
       "11:cpu:/\n4:memory:/", "\n1:name=systemd:/\n"},
  };
  struct level {
    const char* cgroup;                  // under the controller's root
    std::optional<std::uint64_t> limit;  // none: no limit
    std::uint64_t used;
  };
  const struct {
    const char* name;
    const char* self;  // the process's own cgroup
    std::vector<level> levels;
    std::uint64_t limit, used;
  } cases[] = {
      {"on the root only",
       "system.slice/app.service",
       {{"", 512 * mib, 60 * mib},
        {"system.slice", std::nullopt, 50 * mib},
        {"system.slice/app.service", std::nullopt, 10 * mib}},
       512 * mib,
       60 * mib},
      {"the middle ancestor tightest",
       "a/b/c",
       {{"", 4 * 1024 * mib, 400 * mib},
        {"a", 3 * 1024 * mib, 300 * mib},
        {"a/b", 1024 * mib, 200 * mib},
        {"a/b/c", 2 * 1024 * mib, 100 * mib}},
       1024 * mib,
       200 * mib},
      // Less room, not the lower limit: a larger limit nearly used up is the tighter.
      {"a larger limit with less room left",
       "a/b",
       {{"a", 2 * 1024 * mib, 2000 * mib}, {"a/b", 1024 * mib, 10 * mib}},
       2 * 1024 * mib,
       2000 * mib},
  };
  for (const auto& layout : layouts) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << layout.name << ", " << c.name);
      fs::remove_all(root);
      for (const level& l : c.levels) {
        const fs::path folder = fs::path(layout.controller) / l.cgroup;
        put(folder / layout.limit_file,
            (l.limit ? std::to_string(*l.limit) : std::string(layout.no_limit)) + "\n");
        put(folder / layout.used_file, std::to_string(l.used) + "\n");
      }
      const memory_figures memory =
          read(std::string(layout.self_before) + c.self + layout.self_after);
      EXPECT_EQ(c.limit, memory.container_limit);
      EXPECT_EQ(c.used, memory.container_used);
    }
  }
}

TEST_F(ContainerFigures, NoLimitGivesNoFigures) {
  put("memory.max", "max\n");
  put("memory.current", "4096\n");
  put("memory/memory.usage_in_bytes", "4096\n");  // a limit file that is missing
  for (const char* self : {"0::/\n", "4:memory:/\n", "", "garbage\n"}) {
    SCOPED_TRACE(self);
    const memory_figures memory = read(self);
    EXPECT_FALSE(memory.container_limit);
    EXPECT_FALSE(memory.container_used);
  }
}

}  // namespace
