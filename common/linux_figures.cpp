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

// Tightest (limit, use) of a cgroup directory and its ancestors up to `top`.
void tightest_cgroup(std::filesystem::path directory, const std::filesystem::path& top,
                     const char* limit_file, const char* used_file, memory_figures& memory) {
  std::optional<std::uint64_t> best_room;
  for (;;) {
    const auto limit = read_number(directory / limit_file);
    const auto used = read_number(directory / used_file);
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
    const auto limited = [&](const std::filesystem::path& top, const char* limit_file,
                             const char* used_file) {
      // Inside a container the cgroup's own directory may be the mount's root.
      const std::filesystem::path own = path.empty() ? top : top / path;
      const std::filesystem::path directory = std::filesystem::exists(own / limit_file) ? own : top;
      tightest_cgroup(directory, top, limit_file, used_file, memory);
    };
    if (controllers.empty()) {
      limited(root, "memory.max", "memory.current");
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      limited(root / "memory", "memory.limit_in_bytes", "memory.usage_in_bytes");
    }
  }
}
