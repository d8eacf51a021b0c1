#include "common/alongside.h"

#include <system_error>
#include <utility>

#include "common/processors.h"

alongside::alongside(bool wanted) {
  if (!wanted || processors_for_this_run() < 2) return;
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (const std::system_error&) {
    // No thread to be had (a process or address-space limit): the jobs run in start().
  }
}

alongside::~alongside() {
  if (!thread_.joinable()) return;
  {
    // A job still under way (the caller is unwinding from a failure of its own) ends first.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !given_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void alongside::start(std::function<void()> job) {
  if (!thread_.joinable()) {
    try {
      job();
    } catch (...) {
      failure_ = std::current_exception();
    }
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
    given_ = true;
  }
  changed_.notify_all();
}

void alongside::finish() {
  if (thread_.joinable()) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !given_; });
  }
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void alongside::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return given_ || stopping_; });
    if (stopping_) return;
    lock.unlock();
    try {
      job_();
    } catch (...) {
      failure_ = std::current_exception();
    }
    lock.lock();
    given_ = false;
    changed_.notify_all();
  }
}
