#include "common/grid.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

void free_deleter::operator()(void* p) const { std::free(p); }

void* allocate_grid_memory(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t huge_page = std::size_t{1} << 21;
  if (bytes >= huge_page) {
    const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    void* p = std::aligned_alloc(huge_page, rounded);
    // Only advice: without huge pages the grid still works, just with more page faults.
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
    return p;
  }
#endif
  return std::malloc(bytes == 0 ? 1 : bytes);
}
