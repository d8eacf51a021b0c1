// Linked into the program itself, and only where noise/CMakeLists.txt found at configure time
// that it takes effect: Highway 1.0's shared library measures its timer's resolution while it
// loads, by spinning for about 5 ms, before the first question on every run, whether or not
// anything is ever timed. Only Highway's own benchmarking helpers use that figure, and nothing
// here calls them, so the program answers at once: on ELF systems a definition in the program
// takes the place of the shared library's.

#include "noise/highway_startup.h"

#include <hwy/nanobenchmark.h>

#include <cstdint>

bool highway_timer_answered = false;

namespace hwy::platform {

std::uint64_t TimerResolution() {
  highway_timer_answered = true;
  return 1;
}

}  // namespace hwy::platform
