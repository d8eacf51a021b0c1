// The global operator new and delete of the unit tests' binary, counting for counted_allocations.
// Each block carries its own header just before what it hands out (where it came from, its
// size, whether it is counted), so that every form of delete, sized or not, aligned or not,
// finds what to release and uncount; the C library's malloc underneath.

#include "tests/counted_allocations.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

struct counts {
  bool on = false;
  std::size_t live = 0, peak = 0, allocations = 0;
};
thread_local counts counted;

struct header {
  void* raw;
  std::size_t bytes;
  bool counted;
};
// Room for the header before the block: a whole number of malloc's alignments.
constexpr std::size_t header_room = 32;
static_assert(header_room % alignof(std::max_align_t) == 0);
static_assert(sizeof(header) <= header_room);

// A block as aligned as malloc's ends where malloc's does, so that a sanitizer still sees a
// write past its end; an over-aligned one has up to its alignment of slack after it.
void* allocate(std::size_t bytes, std::size_t alignment) noexcept {
  const std::size_t slack = alignment <= alignof(std::max_align_t) ? 0 : alignment;
  if (bytes > SIZE_MAX - header_room - slack) return nullptr;
  void* raw = std::malloc(bytes + header_room + slack);
  if (raw == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw) + header_room;
  const std::size_t step = slack == 0 ? 1 : alignment;
  auto* block = reinterpret_cast<char*>((start + step - 1) / step * step);
  new (block - sizeof(header)) header{raw, bytes, counted.on};
  if (counted.on) {
    counted.live += bytes;
    if (counted.live > counted.peak) counted.peak = counted.live;
    ++counted.allocations;
  }
  return block;
}

void* allocate_or_throw(std::size_t bytes, std::size_t alignment) {
  void* block = allocate(bytes, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  const header h = *reinterpret_cast<header*>(static_cast<char*>(block) - sizeof(header));
  if (h.counted && counted.on) counted.live -= h.bytes;
  std::free(h.raw);
}

constexpr std::size_t plain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

}  // namespace

counted_allocations::counted_allocations() { counted = {true, 0, 0, 0}; }
counted_allocations::~counted_allocations() { counted.on = false; }
std::size_t counted_allocations::peak_bytes() const { return counted.peak; }
std::size_t counted_allocations::allocations() const { return counted.allocations; }

void* operator new(std::size_t bytes) { return allocate_or_throw(bytes, plain); }
void* operator new[](std::size_t bytes) { return allocate_or_throw(bytes, plain); }
void* operator new(std::size_t bytes, std::align_val_t a) {
  return allocate_or_throw(bytes, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t bytes, std::align_val_t a) {
  return allocate_or_throw(bytes, static_cast<std::size_t>(a));
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocate(bytes, plain);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocate(bytes, plain);
}
void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(bytes, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(bytes, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
