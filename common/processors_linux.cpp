/*
 * Counts the calling thread's affinity mask; if that fails, takes the standard library's hint,
 * which may be 0.
 */
#include <sched.h>

#include <thread>

#include "common/processors.h"

unsigned processors_for_this_run() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}
