#pragma once

// One job at a time run on a thread of its own while the caller goes on with other work: a
// band's colours are taken to the picture while the next band is made (world.h). Where the
// system gives no thread, or the run may use one processor, each job runs in start() itself,
// so a caller's results never depend on whether there was a thread. A wait sleeps at once:
// looking at the other thread for 50 microseconds first saved 13 % of a run's context switches
// at 4096 for 1.24x its CPU time, and no wall time.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class alongside {
 public:
  // No thread where it is not `wanted` (too little to do alongside).
  explicit alongside(bool wanted = true);
  ~alongside();
  alongside(const alongside&) = delete;
  alongside& operator=(const alongside&) = delete;

  // Runs `job` alongside the caller until finish(); the one before must be finished.
  void start(std::function<void()> job);
  // Waits for the job started last and throws what it threw.
  void finish();

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool given_ = false;  // a job is given and not yet done
  bool stopping_ = false;
  std::function<void()> job_;
  std::exception_ptr failure_;
  std::thread thread_;
};
