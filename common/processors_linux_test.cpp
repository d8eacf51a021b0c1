#include <gtest/gtest.h>
#include <sched.h>

#include "common/alongside.h"
#include "common/processors.h"

namespace {

// A run confined to fewer processors than the machine has (a container's cpuset, taskset)
// counts those it may use, and starts no thread where it has one.
TEST(ProcessorsForThisRun, AreTheOnesTheRunMayUse) {
  cpu_set_t before;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
  const int first = [&] {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &before)) return cpu;
    return -1;
  }();
  ASSERT_LE(0, first);
  EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&before)), processors_for_this_run());

  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  EXPECT_EQ(1u, processors_for_this_run());
  {
    // With one processor the job runs in start() itself.
    alongside worker;
    bool done = false;
    worker.start([&done] { done = true; });
    EXPECT_TRUE(done);
    worker.finish();
  }
  ASSERT_EQ(0, sched_setaffinity(0, sizeof before, &before));
}

}  // namespace
