#include "app/runtime/executor.h"

#include <pthread.h>
#include <time.h>

#include <thread>

namespace ostrel {

std::chrono::steady_clock::time_point SystemClock::monotonic_now() const { return std::chrono::steady_clock::now(); }

DateTime SystemClock::utc_now() const { return std::chrono::system_clock::now(); }

std::chrono::seconds SystemClock::utc_offset_at(DateTime instant) const {
  const auto t = static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count());
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(tm.tm_gmtoff);
}

namespace detail {

void TaskState::cancel() {
  if (status_ != Status::Pending) return;
  status_ = Status::Cancelled;
  // Moved out first: their destructors or the hook may drop handles, this one included.
  Task dropped = std::move(fn_);
  Task hook = std::move(on_cancel_);
  if (hook) hook();
}

void TaskState::finish() {
  if (status_ != Status::Pending) return;
  status_ = Status::Done;
  Task dropped = std::move(fn_);
  on_cancel_ = {};
}

void TaskState::run_once() {
  if (status_ != Status::Pending) return;
  // Done before it runs, so the task sees its own handle as no longer pending.
  status_ = Status::Done;
  Task fn = std::move(fn_);
  on_cancel_ = {};
  if (owner_.alive() && fn) fn();
}

bool TaskState::run_repeating() {
  if (status_ != Status::Pending) return false;
  if (!owner_.alive()) {
    finish();
    return false;
  }
  // Held outside while it runs: it may cancel its own handle.
  Task fn = std::move(fn_);
  if (fn) fn();
  if (status_ != Status::Pending) return false;
  fn_ = std::move(fn);
  return true;
}

}  // namespace detail

void Executor::start_thread(std::string name, Task body) { start_named_thread(std::move(name), std::move(body)); }

void Executor::arm_repeating(Millis delay, Millis period, const std::shared_ptr<detail::TaskState>& state) {
  // The backend fires timers on the UI thread while it lives, so `this` is valid then.
  start_timer(delay, state, Task([this, period, state] {
                if (state->run_repeating()) arm_repeating(period, period, state);
              }));
}

void start_named_thread(std::string name, Task body) {
  if (name.size() > 15) name.resize(15);
  std::thread([name = std::move(name), body = std::move(body)]() mutable {
    pthread_setname_np(pthread_self(), name.c_str());
    body();
  }).detach();
}

}  // namespace ostrel
