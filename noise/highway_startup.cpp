// Linked into the program itself (not into a library, where nothing would pull it in), where
// Highway is a shared library.
//
// Highway 1.0's shared library measures its timer's resolution while it loads, by spinning for
// about 5 ms: before the first question, on every run, whether or not anything is ever timed.
// Only Highway's own benchmarking helpers use that figure, and nothing here calls them, so the
// program answers it at once. On ELF systems a definition in the program takes the library's
// place; elsewhere, and in Highway versions that no longer ask at load time, it is never called.

#include <hwy/nanobenchmark.h>

#include <cstdint>

namespace hwy::platform {

std::uint64_t TimerResolution() { return 1; }

}  // namespace hwy::platform
