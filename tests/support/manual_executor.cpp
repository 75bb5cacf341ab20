/*
 * Runs queued work only when the test drives it on its own thread. post(), run_in_background() and
 * start_timer() just queue work under one mutex, and run_until_idle() or advance() run it.
 * run_one() picks work in a fixed order: posted tasks, then due live timers, then background work
 * whose continuation is posted back. Virtual time now_ moves only in advance(), and the monotonic
 * and wall clocks are derived from it. Threads from start_thread() are counted, so
 * run_until_idle() and the destructor can wait for them and for what they post.
 */
#include "tests/support/manual_executor.h"

#include <string>

namespace ostrel::testing {

using namespace std::chrono;

namespace {
// Far from zero, so a default time_point never passes for a real reading.
constexpr seconds kMonotonicStart{1'000'000};
constexpr DateTime kUtcStart{sys_days{year{2024} / January / 1}};
}  // namespace

// The default offset is zero seconds for every instant.
ManualExecutor::ManualExecutor() : utc_base_(kUtcStart), utc_offset_at_([](DateTime) { return seconds(0); }) {}

// Waits without a timeout, so a started thread that never ends keeps the destructor from
// returning.
ManualExecutor::~ManualExecutor() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return threads_running_ == 0; });
}

void ManualExecutor::post(Task fn) {
  std::lock_guard lock(mutex_);
  posts_.push_back(std::move(fn));
  changed_.notify_all();
}

void ManualExecutor::start_thread(std::string name, Task body) {
  {
    std::lock_guard lock(mutex_);
    // Counted before the thread starts, so a run_until_idle() called right after start_thread()
    // already waits for it.
    ++threads_running_;
  }
  start_named_thread(std::move(name), Task([this, body = std::move(body)]() mutable {
                       body();
                       // Its captures (a channel's sender, say) go first, so what
                       // their destruction posts is queued before the thread counts as done.
                       body = {};
                       // Notified under the lock: once it is released the
                       // destructor may return, and nothing here touches `this` again.
                       std::lock_guard lock(mutex_);
                       --threads_running_;
                       changed_.notify_all();
                     }));
}

void ManualExecutor::run_in_background(Task work, Task done) {
  std::lock_guard lock(mutex_);
  background_.push_back({std::move(work), std::move(done)});
}

void ManualExecutor::start_timer(Millis delay, const std::shared_ptr<detail::TaskState>& task, Task fire) {
  std::lock_guard lock(mutex_);
  // A negative delay is clamped to fire now. The sequence number breaks ties, so timers due at the
  // same time fire in start order.
  timers_.emplace(std::pair(now_ + std::max(delay, Millis(0)), timer_seq_++), Timer{task, std::move(fire)});
}

// A timer whose task is gone or no longer pending is dead and is dropped without firing.
bool ManualExecutor::timer_live(const Timer& timer) const {
  auto task = timer.task.lock();
  return task && task->pending();
}

// Each callback runs with the lock released, so it may post or start timers itself. The callable
// is destroyed before relocking, because its captures' destructors may post too.
bool ManualExecutor::run_one(std::unique_lock<std::mutex>& lock) {
  if (!posts_.empty()) {
    Task fn = std::move(posts_.front());
    posts_.pop_front();
    lock.unlock();
    fn();
    fn = {};
    lock.lock();
    return true;
  }
  // Only timers due at now_ run here; dead ones found on the way are extracted and discarded.
  while (!timers_.empty() && timers_.begin()->first.first <= now_) {
    auto node = timers_.extract(timers_.begin());
    if (!timer_live(node.mapped())) continue;
    lock.unlock();
    node.mapped().fire();
    node = {};
    lock.lock();
    return true;
  }
  if (!background_.empty()) {
    Background job = std::move(background_.front());
    background_.pop_front();
    lock.unlock();
    job.work();
    job.work = {};
    lock.lock();
    // The continuation is queued as an ordinary post, so it runs on this thread in a later step.
    posts_.push_back(std::move(job.done));
    return true;
  }
  return false;
}

std::size_t ManualExecutor::run_until_idle() {
  std::size_t ran = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (run_one(lock)) ++ran;
    if (threads_running_ == 0) return ran;
    // After each wake the loop runs whatever is ready again; it returns only once nothing is ready
    // and no started thread is running.
    changed_.wait(lock, [&] { return !posts_.empty() || threads_running_ == 0; });
  }
}

// Moves one due time at a time. now_ jumps to the earliest live timer, and run_until_idle() fires
// it together with others due then; timers those start are seen on the next pass. From 0,
// advance(500) with timers at 300 and 600 fires the first at 300 and leaves 600 pending at 500.
void ManualExecutor::advance(Millis by) {
  run_until_idle();
  std::unique_lock lock(mutex_);
  const Millis target = now_ + std::max(by, Millis(0));
  for (;;) {
    auto next = timers_.begin();
    while (next != timers_.end() && !timer_live(next->second)) next = timers_.erase(next);
    if (next == timers_.end() || next->first.first > target) break;
    now_ = std::max(now_, next->first.first);
    lock.unlock();
    run_until_idle();
    lock.lock();
  }
  // Ends at the target even when no timer fell due, then runs what became ready there.
  now_ = target;
  lock.unlock();
  run_until_idle();
}

std::size_t ManualExecutor::pending_posts() const {
  std::lock_guard lock(mutex_);
  return posts_.size();
}

std::size_t ManualExecutor::pending_background() const {
  std::lock_guard lock(mutex_);
  return background_.size();
}

std::size_t ManualExecutor::pending_timers() const {
  std::lock_guard lock(mutex_);
  std::size_t live = 0;
  for (const auto& [due, timer] : timers_) live += timer_live(timer) ? 1 : 0;
  return live;
}

Millis ManualExecutor::elapsed() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualExecutor::set_utc_now(DateTime now) {
  std::lock_guard lock(mutex_);
  utc_base_ = now;
  // Records the virtual time of the setting, so utc_now() adds only virtual time passed since
  // then. Set at 2 s and read at 5 s, it gives the set value plus 3 s.
  utc_base_at_ = now_;
}

void ManualExecutor::set_utc_offset(seconds offset) {
  set_utc_offset([offset](DateTime) { return offset; });
}

void ManualExecutor::set_utc_offset(std::function<seconds(DateTime)> offset_at) {
  std::lock_guard lock(mutex_);
  utc_offset_at_ = std::move(offset_at);
}

steady_clock::time_point ManualExecutor::monotonic_now() const {
  std::lock_guard lock(mutex_);
  return steady_clock::time_point(kMonotonicStart + now_);
}

DateTime ManualExecutor::utc_now() const {
  std::lock_guard lock(mutex_);
  return utc_base_ + (now_ - utc_base_at_);
}

// Copies the function under the lock and calls it outside, so an offset function that reads this
// clock does not deadlock on the non-recursive mutex.
seconds ManualExecutor::utc_offset_at(DateTime instant) const {
  std::function<seconds(DateTime)> offset_at;
  {
    std::lock_guard lock(mutex_);
    offset_at = utc_offset_at_;
  }
  return offset_at(instant);
}

}  // namespace ostrel::testing
