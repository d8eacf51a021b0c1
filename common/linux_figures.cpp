#include "common/linux_figures.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A number from a one-line file; empty if the file is missing or says "max".
std::optional<std::uint64_t> read_number(const std::filesystem::path& file) {
  std::ifstream in(file);
  unsigned long long value = 0;
  if (!(in >> value)) return std::nullopt;
  return std::uint64_t{value};
}

// The value of `key` in a memory.stat file ("key value" lines), 0 where it is not there.
std::uint64_t read_stat(const std::filesystem::path& file, std::string_view key) {
  std::ifstream in(file);
  for (std::string name; in >> name;) {
    unsigned long long value = 0;
    if (!(in >> value)) return 0;
    if (name == key) return value;
  }
  return 0;
}

// The files a cgroup layout keeps its figures in.
struct cgroup_files {
  const char* limit;
  const char* used;
  const char* inactive_file;  // the key in memory.stat
};

// Tightest (limit, use) of a cgroup directory and its ancestors up to `top`. The use counts
// what the kernel cannot reclaim: file cache not used lately is dropped before anything is
// killed for want of memory, so it is room left.
void tightest_cgroup(std::filesystem::path directory, const std::filesystem::path& top,
                     const cgroup_files& files, memory_figures& memory) {
  std::optional<std::uint64_t> best_room;
  for (;;) {
    const auto limit = read_number(directory / files.limit);
    auto used = read_number(directory / files.used);
    if (used) *used -= std::min(*used, read_stat(directory / "memory.stat", files.inactive_file));
    if (limit && used) {
      const std::uint64_t room = *limit - std::min(*used, *limit);
      if (!best_room || room < *best_room) {
        best_room = room;
        memory.container_limit = limit;
        memory.container_used = used;
      }
    }
    if (directory == top || !directory.has_relative_path() || directory.parent_path() == directory)
      return;
    directory = directory.parent_path();
  }
}

}  // namespace

std::optional<std::uint64_t> available_from_meminfo(std::string_view meminfo) {
  constexpr std::string_view key = "MemAvailable:";
  for (std::size_t start = 0; start < meminfo.size();) {
    std::size_t end = meminfo.find('\n', start);
    if (end == std::string_view::npos) end = meminfo.size();
    const std::string_view line = meminfo.substr(start, end - start);
    start = end + 1;
    if (line.substr(0, key.size()) != key) continue;
    std::istringstream fields{std::string(line.substr(key.size()))};
    unsigned long long kilobytes = 0;
    std::string unit;
    if (fields >> kilobytes >> unit && unit == "kB") return std::uint64_t{kilobytes} * 1024;
    return std::nullopt;
  }
  return std::nullopt;
}

void read_container_figures(std::string_view self_cgroup, const std::filesystem::path& root,
                            memory_figures& memory) {
  std::istringstream lines{std::string(self_cgroup)};
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    // The cgroup's path, relative to its hierarchy's mount.
    const std::filesystem::path path =
        std::filesystem::path(line.substr(second + 1)).relative_path();
    const auto limited = [&](const std::filesystem::path& top, const cgroup_files& files) {
      // Inside a container the cgroup's own directory may be the mount's root.
      const std::filesystem::path own = path.empty() ? top : top / path;
      const std::filesystem::path directory =
          std::filesystem::exists(own / files.limit) ? own : top;
      tightest_cgroup(directory, top, files, memory);
    };
    if (controllers.empty()) {
      limited(root, {"memory.max", "memory.current", "inactive_file"});
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      // v1's figures for the cgroup with its descendants, as its use counts them.
      limited(root / "memory",
              {"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"});
    }
  }
}
