// The functions Highway's dispatch calls, the one its tests call to choose a target, and its
// checks' way out (debug builds check lane indices), defined by the program in place of
// Highway's shared library (why: cpu_targets.h).

#include <hwy/base.h>
#include <hwy/targets.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "simd/cpu_targets.h"

namespace {

// What a test has asked the dispatch to take instead of the CPU's own (0: none).
std::atomic<std::int64_t> targets_for_test{0};

// Constant-initialised, so that no dispatch pays for a first-use guard.
hwy::ChosenTarget chosen;

}  // namespace

namespace hwy {

std::int64_t SupportedTargets() {
  const std::int64_t forced = targets_for_test.load();
  return (forced != 0 ? forced : cpu_simd_targets()) | HWY_EMU128 | HWY_SCALAR;
}

ChosenTarget& GetChosenTarget() { return chosen; }

// From the next dispatch on, as if the CPU could run only `targets`; 0 gives the CPU's own back.
void SetSupportedTargetsForTest(std::int64_t targets) {
  targets_for_test.store(targets);
  GetChosenTarget().DeInit();
}

// A broken check inside a kernel: a fault of the program's, said on one line before the abort.
void Abort(const char* file, int line, const char* format, ...) {
  std::fprintf(stderr, "worldgen: SIMD check failed at %s:%d: ", file, line);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace hwy
