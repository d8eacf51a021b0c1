#pragma once

// What the code under test really allocates through operator new, as the unit tests' binary
// counts it: every form of the global operator new and delete is replaced there
// (counted_allocations.cpp), and while a counted_allocations is alive on a thread, that thread's
// allocations are counted, and their release when it is counted ones that go.

#include <cstddef>

class counted_allocations {
 public:
  counted_allocations();
  ~counted_allocations();
  counted_allocations(const counted_allocations&) = delete;
  counted_allocations& operator=(const counted_allocations&) = delete;

  // The most bytes held at once since it began, of those allocated since; and how many
  // allocations were made.
  std::size_t peak_bytes() const;
  std::size_t allocations() const;
};
