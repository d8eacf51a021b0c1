#include "common/alongside.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Jobs run one at a time, in the order given, each done by the time finish() returns; what one
// throws comes out of finish() once, and the next job runs as if nothing had happened.
TEST(Alongside, RunsEachJobBeforeFinishReturnsAndHandsOnWhatItThrew) {
  alongside worker;
  std::vector<int> done;
  for (int k = 0; k < 200; ++k) {
    const bool throws = k % 50 == 7;
    worker.start([&done, k, throws] {
      if (throws) throw std::runtime_error("job " + std::to_string(k));
      done.push_back(k);
    });
    if (throws)
      EXPECT_THROW(worker.finish(), std::runtime_error);
    else
      worker.finish();
    ASSERT_EQ(throws ? -1 : k, done.empty() ? -1 : (throws ? -1 : done.back()));
  }
  EXPECT_EQ(196u, done.size());
  worker.finish();  // nothing left to throw
}

// Ended while a job is under way (its caller unwinding from a failure of its own), it waits for
// the job, which must not find its memory gone.
TEST(Alongside, EndedMidJobWaitsForIt) {
  bool finished = false;
  {
    alongside worker;
    worker.start([&finished] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
}

}  // namespace
