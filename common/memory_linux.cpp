/*
 * Gathers the installed memory from sysconf and the rest by handing the text of /proc files to the
 * parsers.
 */
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/linux_figures.h"
#include "common/memory.h"

namespace {

// A file that cannot be opened gives empty text, which the parsers turn into empty figures.
std::string slurp(const char* file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

memory_figures read_memory_figures() {
  memory_figures memory;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, which the casts would make enormous.
  if (pages > 0 && page > 0)
    memory.installed = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  // MemAvailable counts the free memory and what the kernel can reclaim at once.
  memory.available = available_from_meminfo(slurp("/proc/meminfo"));
  read_container_figures(slurp("/proc/self/cgroup"), "/sys/fs/cgroup", memory);
  return memory;
}
