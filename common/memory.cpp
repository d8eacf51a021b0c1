#include "common/memory.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#if defined(_WIN32)
#ifndef NOMINMAX  // MinGW's headers may define it already
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__APPLE__)
#include <mach/mach.h>
#include <sys/sysctl.h>
#include <unistd.h>
#else
#include <unistd.h>
#endif

bool grid_fits(std::size_t bytes, std::size_t held, const memory_figures& memory) {
  const auto at_most = [&](std::optional<std::size_t> room) { return !room || bytes <= *room; };
  std::optional<std::size_t> installed_room, container_room;
  if (memory.installed) installed_room = *memory.installed - std::min(held, *memory.installed);
  if (memory.container_limit && memory.container_used)
    container_room =
        *memory.container_limit - std::min(*memory.container_used, *memory.container_limit);
  return at_most(installed_room) && at_most(memory.available) && at_most(container_room);
}

namespace {

// A number from a one-line file; empty if the file is missing or says "max".
[[maybe_unused]] std::optional<std::size_t> read_number(const std::string& file) {
  std::ifstream in(file);
  unsigned long long value = 0;
  if (!(in >> value)) return std::nullopt;
  return static_cast<std::size_t>(value);
}

// Tightest (limit, use) of a cgroup directory and its ancestors up to `root`.
[[maybe_unused]] void tightest_cgroup(std::string directory, const std::string& root,
                                      const char* limit_file, const char* used_file,
                                      memory_figures& memory) {
  std::optional<std::size_t> best_room;
  for (;;) {
    const auto limit = read_number(directory + "/" + limit_file);
    const auto used = read_number(directory + "/" + used_file);
    if (limit && used) {
      const std::size_t room = *limit - std::min(*used, *limit);
      if (!best_room || room < *best_room) {
        best_room = room;
        memory.container_limit = limit;
        memory.container_used = used;
      }
    }
    if (directory.size() <= root.size()) return;
    directory.erase(directory.rfind('/'));
  }
}

}  // namespace

#if defined(_WIN32)

memory_figures read_memory_figures() {
  memory_figures memory;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) {
    memory.installed = static_cast<std::size_t>(status.ullTotalPhys);
    memory.available = static_cast<std::size_t>(status.ullAvailPhys);
  }
  return memory;
}

#elif defined(__APPLE__)

memory_figures read_memory_figures() {
  memory_figures memory;
  std::uint64_t installed = 0;
  std::size_t size = sizeof installed;
  if (sysctlbyname("hw.memsize", &installed, &size, nullptr, 0) == 0)
    memory.installed = static_cast<std::size_t>(installed);
  // Free pages and those the system drops at once when asked: inactive and purgeable.
  vm_statistics64_data_t stats{};
  mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
  if (host_statistics64(mach_host_self(), HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&stats),
                        &count) == KERN_SUCCESS) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    memory.available = (static_cast<std::size_t>(stats.free_count) + stats.inactive_count +
                        stats.purgeable_count) *
                       page;
  }
  return memory;
}

#else

memory_figures read_memory_figures() {
  memory_figures memory;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0)
    memory.installed = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
  // Linux: MemAvailable counts the free memory and what the kernel can reclaim at once.
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    unsigned long long kilobytes = 0;
    if (fields >> kilobytes) memory.available = static_cast<std::size_t>(kilobytes) * 1024;
  }
  // The container's limit: cgroup v2 ("0::/path") or the v1 memory controller.
  std::ifstream cgroups("/proc/self/cgroup");
  for (std::string line; std::getline(cgroups, line);) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path == "/") path.clear();
    if (controllers.empty()) {
      // Inside a container the cgroup's own directory may be the mount's root.
      const std::string root = "/sys/fs/cgroup";
      const std::string directory =
          std::ifstream(root + path + "/memory.max") ? root + path : root;
      tightest_cgroup(directory, root, "memory.max", "memory.current", memory);
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      const std::string root = "/sys/fs/cgroup/memory";
      const std::string directory =
          std::ifstream(root + path + "/memory.limit_in_bytes") ? root + path : root;
      tightest_cgroup(directory, root, "memory.limit_in_bytes", "memory.usage_in_bytes", memory);
    }
  }
  return memory;
}

#endif
