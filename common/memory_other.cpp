// Systems without a figure for the memory available now (the BSDs, among others): only the
// installed memory is known, where POSIX's sysconf gives it.
#include <unistd.h>

#include "common/memory.h"

memory_figures read_memory_figures() {
  memory_figures memory;
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0)
    memory.installed = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
#endif
  return memory;
}
