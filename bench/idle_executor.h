#pragma once
// An executor for benchmarks of AppState code that posts, spawns and times
// nothing: it only has to exist and tell the time.

#include <memory>

#include "app/runtime/executor.h"

namespace ostrel::bench {

class IdleExecutor final : public Executor {
 public:
  using Executor::post;
  void post(Task) override {}
  const Clock& clock() const override { return clock_; }

 protected:
  void run_in_background(Task, Task) override {}
  void start_timer(Millis, const std::shared_ptr<detail::TaskState>&, Task) override {}

 private:
  SystemClock clock_;
};

}  // namespace ostrel::bench
