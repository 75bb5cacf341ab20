#pragma once
// How AppState reaches the event loop: FIFO posts onto the UI thread,
// background work whose result comes back on the UI thread, timers, task
// handles that cancel on drop, the clocks, and the named transfer thread.
//
// Threads: `Executor::post` and `Executor::start_thread` may be called from
// any thread. Everything else here (spawning, timers, handles, owner tokens)
// belongs to the UI thread.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/common/types.h"

namespace ostrel {

using Millis = std::chrono::milliseconds;

// A move-only `void()` callable: what is queued, posted or run in the
// background. Unlike std::function it takes callables that capture move-only
// values (a channel receiver, a result).
class Task {
 public:
  Task() = default;
  template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, Task> && std::is_invocable_v<std::decay_t<F>&>)
  Task(F&& f)  // NOLINT: implicit, so lambdas convert
      : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;

  explicit operator bool() const { return impl_ != nullptr; }
  void operator()() { impl_->call(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <typename F>
  struct Impl final : Base {
    template <typename G>
    explicit Impl(G&& g) : f(std::forward<G>(g)) {}
    void call() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

// Whether the owner of a continuation (AppState) still lives. Copied into
// every continuation and timer; checked on the UI thread right before it runs.
class OwnerToken {
 public:
  OwnerToken() = default;  // never alive
  bool alive() const { return !alive_.expired(); }

 private:
  friend class Lifetime;
  explicit OwnerToken(std::weak_ptr<const void> alive) : alive_(std::move(alive)) {}
  std::weak_ptr<const void> alive_;
};

// Held by the owner as a member: its tokens are alive until it is destroyed
// or end() is called.
class Lifetime {
 public:
  Lifetime() : alive_(std::make_shared<const char>('\0')) {}
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  OwnerToken token() const { return OwnerToken(alive_); }
  void end() { alive_.reset(); }

 private:
  std::shared_ptr<const void> alive_;
};

// The time sources, so code under test never reads the real clocks. Reading
// is thread-safe.
class Clock {
 public:
  using LocalTime = std::chrono::local_time<std::chrono::nanoseconds>;

  virtual ~Clock() = default;
  // For delays, ages and speeds: never jumps.
  virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
  // Wall-clock time in UTC, for timestamps that are stored or shown.
  virtual DateTime utc_now() const = 0;
  // The local time zone's offset from UTC at an instant (daylight saving
  // makes it depend on the instant).
  virtual std::chrono::seconds utc_offset_at(DateTime instant) const = 0;

  LocalTime local_at(DateTime instant) const {
    return LocalTime{instant.time_since_epoch() + utc_offset_at(instant)};
  }
  LocalTime local_now() const { return local_at(utc_now()); }
};

// The machine's clocks and time zone (localtime_r).
class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point monotonic_now() const override;
  DateTime utc_now() const override;
  std::chrono::seconds utc_offset_at(DateTime instant) const override;
};

namespace detail {

// The shared state of one task: what TaskHandle cancels and what the
// executor runs. Used on the UI thread only.
class TaskState {
 public:
  explicit TaskState(OwnerToken owner, Task fn = {}) : owner_(std::move(owner)), fn_(std::move(fn)) {}
  TaskState(const TaskState&) = delete;
  TaskState& operator=(const TaskState&) = delete;

  // Neither run to the end, cancelled, nor dropped for a gone owner.
  bool pending() const { return status_ == Status::Pending; }
  bool owner_alive() const { return owner_.alive(); }
  void set_on_cancel(Task hook) { on_cancel_ = std::move(hook); }

  void cancel();
  // Marks the task done without running anything (a channel that closed).
  void finish();
  // Runs a one-shot task once, unless it was cancelled or its owner is gone.
  void run_once();
  // Runs one round of a repeating task; true while it should be armed again.
  bool run_repeating();

 private:
  enum class Status { Pending, Done, Cancelled };
  Status status_ = Status::Pending;
  OwnerToken owner_;
  Task fn_;
  Task on_cancel_;
};

}  // namespace detail

// Owns one task's pending continuation or timer. Dropping the handle, or
// assigning another task to it, cancels what has not run yet; background work
// already started still runs to its end, only its continuation is skipped.
class [[nodiscard]] TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~TaskHandle() { cancel(); }

  // True until the task ran (a repeating one: until cancelled) or was
  // dropped because its owner is gone.
  bool pending() const { return state_ && state_->pending(); }

  void cancel() {
    if (auto state = std::move(state_)) state->cancel();
  }
  // Lets the task run to completion, owned by nobody.
  void detach() { state_.reset(); }

 private:
  std::shared_ptr<detail::TaskState> state_;
};

class Executor {
 public:
  virtual ~Executor() = default;

  // Runs `fn` on the UI thread after everything posted before it. Callable
  // from any thread.
  virtual void post(Task fn) = 0;

  // The same, skipped when the owner is gone by then.
  template <typename F>
  void post(OwnerToken owner, F fn) {
    post(Task([owner = std::move(owner), fn = std::move(fn)]() mutable {
      if (owner.alive()) fn();
    }));
  }

  // Runs `work()` on a background thread and then `then(result)` on the UI
  // thread, unless the handle was dropped or the owner is gone by then. The
  // work itself is never interrupted; it gets copies, never references into
  // the owner.
  template <typename Work, typename Then>
  TaskHandle spawn(OwnerToken owner, Work work, Then then) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
      auto state = std::make_shared<detail::TaskState>(std::move(owner), Task(std::move(then)));
      run_in_background(Task(std::move(work)), Task([state] { state->run_once(); }));
      return TaskHandle(std::move(state));
    } else {
      // Written by the work, read by the continuation, which the executor
      // runs only after the work has returned.
      auto slot = std::make_shared<std::optional<Result>>();
      auto state = std::make_shared<detail::TaskState>(
          std::move(owner), Task([slot, then = std::move(then)]() mutable { then(std::move(**slot)); }));
      run_in_background(Task([slot, work = std::move(work)]() mutable { slot->emplace(work()); }),
                        Task([state] { state->run_once(); }));
      return TaskHandle(std::move(state));
    }
  }

  // Runs `fn` once on the UI thread `delay` from now.
  template <typename F>
  TaskHandle after(Millis delay, OwnerToken owner, F fn) {
    auto state = std::make_shared<detail::TaskState>(std::move(owner), Task(std::move(fn)));
    start_timer(delay, state, Task([state] { state->run_once(); }));
    return TaskHandle(std::move(state));
  }

  // Runs `fn` on the UI thread `first` from now (zero: at the next turn of
  // the event loop) and then every `period`, until the handle is dropped or
  // the owner is gone.
  template <typename F>
  TaskHandle every(Millis first, Millis period, OwnerToken owner, F fn) {
    auto state = std::make_shared<detail::TaskState>(std::move(owner), Task(std::move(fn)));
    arm_repeating(first, period, state);
    return TaskHandle(std::move(state));
  }

  // Starts a detached OS thread running `body`. The manual executor keeps
  // count of these so tests can wait for them; the program's executor just
  // starts the thread.
  virtual void start_thread(std::string name, Task body);

  virtual const Clock& clock() const = 0;

 protected:
  // Runs `work` on a background thread; once it has returned, posts `done`
  // onto the UI thread.
  virtual void run_in_background(Task work, Task done) = 0;
  // Runs `fire` on the UI thread once `delay` has passed. `task` tells a
  // backend whether the timer is still wanted (it may forget a cancelled one).
  virtual void start_timer(Millis delay, const std::shared_ptr<detail::TaskState>& task, Task fire) = 0;

 private:
  void arm_repeating(Millis delay, Millis period, const std::shared_ptr<detail::TaskState>& state);
};

// Starts a detached OS thread named `name`, cut to the 15 bytes the kernel
// keeps (pthread_setname_np), running `body`.
void start_named_thread(std::string name, Task body);

}  // namespace ostrel
