#pragma once
// An executor for tests: the test's own thread is the UI thread, time is
// virtual and moves only when the test says so, and nothing runs until the
// test drives it.
//
//   ManualExecutor executor;
//   TaskHandle reload = executor.after(Millis(300), alive.token(), [&] { ++reloads; });
//   executor.advance(Millis(299));   // nothing yet
//   executor.advance(Millis(1));     // fires

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "app/runtime/executor.h"

namespace ostrel::testing {

class ManualExecutor final : public Executor, private Clock {
 public:
  ManualExecutor();
  // Waits for threads started through it, which may still post here.
  ~ManualExecutor() override;
  ManualExecutor(const ManualExecutor&) = delete;
  ManualExecutor& operator=(const ManualExecutor&) = delete;

  using Executor::post;
  void post(Task fn) override;  // from any thread
  void start_thread(std::string name, Task body) override;
  const Clock& clock() const override { return *this; }

  // Runs, on the calling thread, until nothing is left at the current virtual
  // time: posted tasks in order; when none is queued, timers already due,
  // then the oldest background work (run here, its continuation posted); and
  // while threads started through start_thread() still run, it waits for what
  // they post. Returns how many tasks, timers and works ran.
  std::size_t run_until_idle();
  // Moves virtual time forward by `by`, firing every timer that falls due on
  // the way, at its own time and in order, each followed by run_until_idle().
  void advance(Millis by);

  std::size_t pending_posts() const;
  std::size_t pending_background() const;
  std::size_t pending_timers() const;  // live ones, not yet fired or cancelled

  // Virtual time since construction.
  Millis elapsed() const;
  // The wall clock moves with virtual time from the value set here (by
  // default 2024-01-01T00:00:00Z); setting it does not move the monotonic
  // clock, as a system clock change would not.
  void set_utc_now(DateTime now);
  void set_utc_offset(std::chrono::seconds offset);
  void set_utc_offset(std::function<std::chrono::seconds(DateTime)> offset_at);

 protected:
  void run_in_background(Task work, Task done) override;
  void start_timer(Millis delay, const std::shared_ptr<detail::TaskState>& task, Task fire) override;

 private:
  struct Timer {
    std::weak_ptr<detail::TaskState> task;
    Task fire;
  };
  struct Background {
    Task work;
    Task done;
  };

  std::chrono::steady_clock::time_point monotonic_now() const override;
  DateTime utc_now() const override;
  std::chrono::seconds utc_offset_at(DateTime instant) const override;

  // One step of run_until_idle(); false when nothing was ready.
  bool run_one(std::unique_lock<std::mutex>& lock);
  bool timer_live(const Timer& timer) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> posts_;
  std::deque<Background> background_;
  std::multimap<std::pair<Millis, std::size_t>, Timer> timers_;  // by due time, then start order
  std::size_t timer_seq_ = 0;
  std::size_t threads_running_ = 0;
  Millis now_{0};
  DateTime utc_base_;
  Millis utc_base_at_{0};
  std::function<std::chrono::seconds(DateTime)> utc_offset_at_;
};

}  // namespace ostrel::testing
