// Runs in a container's memory cgroup, Linux's: each either works or ends with the one-line
// memory message, never the system's out-of-memory killer, with a picture in memory (tmpfs)
// counted and the file cache taken as room left, and many started at once each admitted in turn.

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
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

// A folder on a disk for pictures: in the test's own folder where that is on a disk, else an
// ext4 file system mounted from an image there (as root, with mkfs.ext4), unmounted by the
// object's end; `folder` stays empty where neither can be had.
struct disk_folder {
  fs::path folder, mounted;

  explicit disk_folder(const fs::path& dir) {
    struct statfs system {};
    const bool stated = statfs(dir.c_str(), &system) == 0;
    // The type's width and sign differ by system; the magic numbers are 32 bits.
    const auto type = static_cast<std::uint32_t>(system.f_type);
    if (stated && type != TMPFS_MAGIC && type != RAMFS_MAGIC) {
      folder = dir / "disk";
      fs::create_directories(folder);
      return;
    }
    const fs::path image = dir / "disk.img", mount_point = dir / "disk";
    fs::create_directories(mount_point);
    program_run make{};
    make.command = {"/bin/sh", "-c",
                    "truncate -s 512M \"$0\" && mkfs.ext4 -q -F \"$0\" && mount -o loop \"$0\" "
                    "\"$1\"",
                    image.string(), mount_point.string()};
    make.environment = {"PATH=/usr/sbin:/sbin:/usr/bin:/bin"};
    if (run_program(make).exit_code != 0) return;
    mounted = mount_point;
    folder = mount_point / "tmp";  // beside the file system's own lost+found
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
  }
  ~disk_folder() {
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
  }
};

// Whether `file` is a whole side x side PNG as the program writes them: the signature, the
// header of that size, every chunk whole with its CRC right, and the end chunk last. The
// chunks alone: a run cut short, or a file cut to the wrong size, shows there; the pixels of
// every picture of a test like this would take far longer to inflate than its runs.
testing::AssertionResult whole_png(const fs::path& file, std::uint32_t side) {
  const std::string bytes = slurp(file);
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const auto u32 = [&](std::size_t k) {
    return std::uint32_t{at(k)} << 24 | std::uint32_t{at(k + 1)} << 16 |
           std::uint32_t{at(k + 2)} << 8 | std::uint32_t{at(k + 3)};
  };
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
    return testing::AssertionFailure() << file << " has no PNG signature";
  for (std::size_t k = 8; k + 12 <= bytes.size();) {
    const std::uint32_t length = u32(k);
    if (length > bytes.size() - k - 12)
      return testing::AssertionFailure() << file << " ends inside a chunk at " << k;
    const std::string type = bytes.substr(k + 4, 4);
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data() + k + 4);
    if (crc32(0, data, length + 4) != u32(k + 8 + length))
      return testing::AssertionFailure()
             << file << ": the " << type << " chunk at " << k << " has a wrong CRC";
    if (k == 8 && (type != "IHDR" || u32(k + 8) != side || u32(k + 12) != side))
      return testing::AssertionFailure() << file << " is not a picture of " << side << " a side";
    k += 12 + length;
    if (type == "IEND") {
      if (k == bytes.size()) return testing::AssertionSuccess();
      return testing::AssertionFailure() << file << " goes on after its end chunk";
    }
  }
  return testing::AssertionFailure() << file << " ends before its end chunk";
}

// What a picture a run made takes of its folder: its bytes in whole pages, with room for a file
// system's own rounding, and no more (a reservation ahead is given back when it is complete).
std::uintmax_t most_taken_by(std::uintmax_t bytes) {
  return (bytes + 4095) / 4096 * 4096 + (64 << 10);
}

// Runs started at the same instant inside one container, as a batch job starts them: each is
// admitted once the ones before it have taken what they counted, so each makes its whole
// picture or is refused at once with the one line naming the memory or the space; the system's
// out-of-memory killer ends none, and nothing is left in the temporary folder but whole
// pictures, each taking no more room there than its bytes. Both where the picture is charged to
// the container as it is written (a folder in memory, the picture's room reserved at once) and
// on a disk (where the bands and tables are what the runs hold); sizes and limits are where
// several runs are killed together if each reads the figures before the others take theirs.
TEST_F(EndToEnd, RunsStartedAtOnceAreEachMadeOrRefused) {
  if (emulated) GTEST_SKIP() << "the emulator's own memory is charged to the cgroup as well";
  if (under_address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory is charged to the cgroup as well";
  const std::string name = "worldgen-e2e-at-once-" + dir.filename().string();
  const fs::path probe = make_memory_cgroup(name, 1LL << 30);
  if (probe.empty()) GTEST_SKIP() << "no memory cgroup can be made here (needs root and cgroups)";
  remove_cgroup(probe);
  const struct {
    const char* name;
    bool in_memory;
    int runs;
    long long size, limit;
  } cases[] = {
      {"in memory", true, 40, 4096, 256LL << 20},  // pictures of 9 MB beside 4 MB of bands
      {"on a disk", false, 30, 8192, 64LL << 20},  // 7 MB of bands, tables and compressor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made first, gone last: the mounts outlive every run and viewer in the cgroup.
    struct in_memory_folder {
      fs::path folder;
      ~in_memory_folder() {
        if (!folder.empty()) umount2(folder.c_str(), MNT_DETACH);
      }
    } memory_folder;
    std::optional<disk_folder> disk;
    if (c.in_memory) {
      const fs::path folder = dir / "in-memory";
      fs::create_directories(folder);
      if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512m,mode=0700") != 0) {
        std::cout << "skipped the case in memory: cannot mount a tmpfs here\n";
        continue;
      }
      memory_folder.folder = folder;
    } else {
      disk.emplace(dir);
      if (disk->folder.empty()) {
        std::cout << "skipped the case on a disk: the test's folder is in memory and no ext4 "
                     "image can be mounted\n";
        continue;
      }
    }
    const fs::path tmp = c.in_memory ? memory_folder.folder : disk->folder;
    const fs::path group = make_memory_cgroup(name, c.limit);
    ASSERT_FALSE(group.empty());
    struct removal {
      fs::path group;
      ~removal() { remove_cgroup(group); }
    } const remove_group{group};

    // Each run its own stand-in viewer, which notes the picture it is handed and leaves it
    // where it is: a copy would be charged to the container too.
    std::ofstream(dir / "stdin") << "regular\n" << c.size << "\n";
    const fs::path gate = dir / "gate";
    fs::remove(gate);
    ASSERT_EQ(0, mkfifo(gate.c_str(), 0600));
    std::vector<std::unique_ptr<stand_in_viewer> > viewers;
    std::vector<started_program> started;
    for (int k = 0; k < c.runs; ++k) {
      const std::string run = (c.in_memory ? "memory-" : "disk-") + std::to_string(k);
      const fs::path shown = dir / ("shown-" + run + ".png");
      viewers.push_back(std::make_unique<stand_in_viewer>(dir / ("bin-" + run), shown));
      viewers.back()->run_first("printf '%s' \"$1\" > \"" + shown.string() + ".path\"; : > \"" +
                                viewers.back()->finished().string() + "\"; exit 0");
      program_run how = program({.tmpdir = tmp, .cgroup = group});
      how.environment = viewers.back()->environment(tmp);
      // Each waits at the gate inside the cgroup, then becomes the program.
      how.command = {"/bin/sh", "-c", ": < \"$0\"; exec \"$@\"", gate.string()};
      how.command.insert(how.command.end(), {WORLDGEN_COMMAND});
      how.out = dir / ("stdout-" + run);
      how.err = dir / ("stderr-" + run);
      started.push_back(start_program(how));
    }
    // Released together once each is in the cgroup; the gate stays open for any still on its
    // way to it.
    const auto deadline = viewer_deadline();
    const auto in_group = [&] {
      std::ifstream procs(group / "cgroup.procs");
      int count = 0;
      for (std::string line; std::getline(procs, line);) ++count;
      return count;
    };
    while (in_group() < c.runs && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int open_gate = -1;
    while ((open_gate = open(gate.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(open_gate, 0) << "no run reached the gate";
    int made = 0, refused = 0;
    std::vector<fs::path> pictures;
    for (int k = 0; k < c.runs; ++k) {
      SCOPED_TRACE(testing::Message() << "run " << k);
      const program_status status = wait_for(started[static_cast<std::size_t>(k)]);
      const std::string run = (c.in_memory ? "memory-" : "disk-") + std::to_string(k);
      const std::string err = slurp(dir / ("stderr-" + run));
      if (status.signal != 0) {
        ADD_FAILURE() << "ended by signal " << status.signal;
      } else if (status.exit_code == 0) {
        ++made;
        EXPECT_EQ("", err);
        const stand_in_viewer& its_viewer = *viewers[static_cast<std::size_t>(k)];
        if (!appears(its_viewer.finished())) {  // no ASSERT: the other runs are still to end
          ADD_FAILURE() << "status 0, and no picture shown";
          continue;
        }
        const fs::path picture = slurp(dir / ("shown-" + run + ".png.path"));
        EXPECT_EQ(tmp, picture.parent_path());
        EXPECT_TRUE(whole_png(picture, static_cast<std::uint32_t>(c.size)));
        if (pictures.empty()) {  // and one of them decoded, every pixel
          const decoded_png png = read_png(picture);
          EXPECT_EQ(static_cast<std::uint32_t>(c.size), png.height);
          EXPECT_EQ(static_cast<std::size_t>(c.size * c.size * 3), png.pixels.size());
        }
        pictures.push_back(picture);
      } else {
        ++refused;
        EXPECT_EQ(1, status.exit_code) << err;
        expect_one_line(err);
        EXPECT_TRUE(err.find("not enough memory") != std::string::npos ||
                    err.find("not enough space") != std::string::npos ||
                    err.find("No space left on device") != std::string::npos)
            << err;
      }
    }
    if (open_gate >= 0) close(open_gate);
    std::cout << c.name << ": " << made << " made, " << refused << " refused of " << c.runs << "\n";
    EXPECT_GT(made, 0);
    EXPECT_GT(refused, 0) << "the limit is no test of admission here";
    std::sort(pictures.begin(), pictures.end());
    std::vector<fs::path> left = pictures_left(tmp);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(pictures, left) << "something beside the pictures made is left";
    for (const fs::path& picture : left) {
      struct stat file {};
      ASSERT_EQ(0, stat(picture.c_str(), &file));
      EXPECT_LE(static_cast<std::uintmax_t>(file.st_blocks) * 512,
                most_taken_by(static_cast<std::uintmax_t>(file.st_size)))
          << picture << " keeps room it does not use";
      fs::remove(picture);
    }
  }
}

}  // namespace
