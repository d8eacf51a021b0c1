// Exits 0 if the answer in highway_startup.cpp took the shared library's place while it loaded,
// before main, and 1 if not. Run by the configure step to decide whether the program carries the
// answer, and by the tests to hold that decision to what the library does.

#include <hwy/targets.h>

#include "noise/highway_startup.cpp"  // the very code the program links, with the same library

int main() {
  const bool answered = highway_timer_answered;
  // Uses the library as the program does, so that it is loaded (linkers may drop an unused one).
  return hwy::SupportedTargets() != 0 && answered ? 0 : 1;
}
