// Grids on Linux: large ones in huge pages of their own.

#include <sys/mman.h>

#include <cstdlib>

#include "common/grid.h"

namespace {

constexpr std::size_t huge_page = std::size_t{1} << 21;

}  // namespace

std::uint64_t grid_memory_footprint(std::uint64_t bytes) {
  return bytes < huge_page ? bytes : (bytes + huge_page - 1) / huge_page * huge_page;
}

namespace {

// Whole huge pages: a grid's bytes fit in size_t, so does this.
std::size_t mapped_size(std::size_t bytes) {
  return static_cast<std::size_t>(grid_memory_footprint(bytes));
}

}  // namespace

// Large grids map fresh pages of their own, aligned to a huge page; small ones come from the heap.
void* allocate_grid_memory(std::size_t bytes) {
  if (bytes < huge_page) return std::calloc(bytes == 0 ? 1 : bytes, 1);
  const std::size_t size = mapped_size(bytes);
  void* mapped =
      mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // Keep the aligned part, give back the slack on either side.
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
  if (aligned > start) munmap(mapped, aligned - start);
  if (const std::size_t tail = huge_page - (aligned - start); tail > 0)
    munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
  // Only advice: without huge pages the grid still works, just with more page faults.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void release_grid_memory(void* cells, std::size_t bytes) {
  if (cells == nullptr) return;
  if (bytes < huge_page) {
    std::free(cells);
  } else {
    munmap(cells, mapped_size(bytes));
  }
}
