#include "tests/support/manual_executor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/executor_contract.h"

namespace ostrel::testing {
namespace {

using namespace std::chrono_literals;

class ManualDriver final : public ExecutorDriver {
 public:
  Executor& executor() override { return executor_; }
  // Virtual time moves a millisecond at a time, for at most a virtual minute.
  bool run_until(const std::function<bool()>& done) override {
    executor_.run_until_idle();
    for (int ms = 0; ms < 60'000 && !done(); ++ms) executor_.advance(1ms);
    return done();
  }
  void settle() override { executor_.run_until_idle(); }

 private:
  ManualExecutor executor_;
};

TEST(ManualExecutorContract, PostsRunInOrderFromThreads) {
  ManualDriver driver;
  expect_posts_run_in_order_from_threads(driver);
}

TEST(ManualExecutorContract, BackgroundResultsComeBackToTheOwner) {
  ManualDriver driver;
  expect_background_results_come_back_to_the_owner(driver);
}

TEST(ManualExecutorContract, HandlesCancelWhenDroppedOrReplaced) {
  ManualDriver driver;
  expect_handles_cancel_when_dropped_or_replaced(driver);
}

TEST(ManualExecutorContract, DetachedTasksRunToCompletion) {
  ManualDriver driver;
  expect_detached_tasks_run_to_completion(driver);
}

TEST(ManualExecutorContract, TimersFireInDueOrder) {
  ManualDriver driver;
  expect_timers_fire_in_due_order(driver);
}

TEST(ManualExecutorContract, ChannelDeliversEverythingThenClosesOnce) {
  ManualDriver driver;
  expect_channel_delivers_everything_then_closes_once(driver);
}

// Nothing runs by itself: the test decides when posts, work and
// continuations run, and run_until_idle() takes them in a fixed order.
TEST(ManualExecutor, RunsNothingUntilDriven) {
  ManualExecutor executor;
  Lifetime owner;
  std::vector<std::string> log;
  TaskHandle task = executor.spawn(
      owner.token(),
      [&] {
        log.push_back("work");
        return 1;
      },
      [&](int) { log.push_back("continuation"); });
  executor.post([&] { log.push_back("post"); });
  executor.after(0ms, owner.token(), [&] { log.push_back("timer now"); }).detach();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(executor.pending_posts(), 1u);
  EXPECT_EQ(executor.pending_background(), 1u);
  EXPECT_EQ(executor.pending_timers(), 1u);
  EXPECT_TRUE(task.pending());

  EXPECT_EQ(executor.run_until_idle(), 4u);
  EXPECT_EQ(log, (std::vector<std::string>{"post", "timer now", "work", "continuation"}));
  EXPECT_FALSE(task.pending());
  EXPECT_EQ(executor.run_until_idle(), 0u);
  EXPECT_EQ(executor.pending_timers(), 0u);
}

// The delays AppState relies on, to the millisecond.
TEST(ManualExecutor, OneShotTimersFireExactlyWhenDue) {
  const Millis cases[] = {250ms, 300ms, 800ms, 2000ms, 60'000ms};
  for (Millis delay : cases) {
    ManualExecutor executor;
    Lifetime owner;
    Millis fired_at{-1};
    TaskHandle timer = executor.after(delay, owner.token(), [&] { fired_at = executor.elapsed(); });
    executor.advance(delay - 1ms);
    EXPECT_EQ(fired_at, Millis(-1)) << delay.count();
    EXPECT_TRUE(timer.pending()) << delay.count();
    executor.advance(1ms);
    EXPECT_EQ(fired_at, delay) << delay.count();
    EXPECT_FALSE(timer.pending()) << delay.count();
  }
}

// A name filter typed letter by letter: each change replaces the pending
// reload, so one reload runs, 300 ms after the last change.
TEST(ManualExecutor, ReplacedTimerRestartsItsDelay) {
  ManualExecutor executor;
  Lifetime owner;
  std::vector<Millis> reloads;
  TaskHandle reload;
  for (int i = 0; i < 3; ++i) {
    reload = executor.after(300ms, owner.token(), [&] { reloads.push_back(executor.elapsed()); });
    executor.advance(200ms);
  }
  EXPECT_TRUE(reloads.empty());
  EXPECT_EQ(executor.pending_timers(), 1u);
  executor.advance(99ms);
  EXPECT_TRUE(reloads.empty());
  executor.advance(1ms);
  EXPECT_EQ(reloads, (std::vector<Millis>{700ms}));
}

// Timers started by timers within one advance() fire at their own times: a
// toast fades after 2 s and goes 200 ms later.
TEST(ManualExecutor, TimersStartedDuringAdvanceFireAtTheirOwnTime) {
  ManualExecutor executor;
  Lifetime owner;
  std::vector<std::pair<std::string, Millis>> log;
  TaskHandle fade;
  TaskHandle remove;
  fade = executor.after(2s, owner.token(), [&] {
    log.emplace_back("fade", executor.elapsed());
    remove = executor.after(200ms, owner.token(), [&] { log.emplace_back("remove", executor.elapsed()); });
    executor.post([&] { log.emplace_back("posted by fade", executor.elapsed()); });
  });
  executor.advance(10s);
  EXPECT_EQ(log, (std::vector<std::pair<std::string, Millis>>{
                     {"fade", 2000ms}, {"posted by fade", 2000ms}, {"remove", 2200ms}}));
  EXPECT_EQ(executor.elapsed(), 10s);
}

// Synchronisation at start-up: at once, then every 60 s while the owner lives.
TEST(ManualExecutor, RepeatingTimerRunsAtOnceThenEveryPeriod) {
  ManualExecutor executor;
  auto owner = std::make_unique<Lifetime>();
  std::vector<Millis> runs;
  TaskHandle sync = executor.every(0ms, 60s, owner->token(), [&] { runs.push_back(executor.elapsed()); });
  executor.run_until_idle();
  EXPECT_EQ(runs, (std::vector<Millis>{0ms}));
  executor.advance(59'999ms);
  EXPECT_EQ(runs.size(), 1u);
  executor.advance(1ms);
  executor.advance(120s);
  EXPECT_EQ(runs, (std::vector<Millis>{0ms, 60s, 120s, 180s}));
  EXPECT_TRUE(sync.pending());

  owner.reset();
  executor.advance(10min);
  EXPECT_EQ(runs.size(), 4u);
  EXPECT_FALSE(sync.pending());
  EXPECT_EQ(executor.pending_timers(), 0u);

  // Dropping the handle stops it as well.
  Lifetime other;
  int rounds = 0;
  TaskHandle ticking = executor.every(1s, 1s, other.token(), [&] { ++rounds; });
  executor.advance(3s);
  ticking = TaskHandle();
  executor.advance(3s);
  EXPECT_EQ(rounds, 3);
}

TEST(ManualExecutor, ContinuationSkippedWhenOwnerEndsBeforeItRuns) {
  ManualExecutor executor;
  Lifetime owner;
  bool worked = false;
  bool continued = false;
  bool posted = false;
  bool fired = false;
  TaskHandle task = executor.spawn(owner.token(), [&] { worked = true; }, [&] { continued = true; });
  TaskHandle timer = executor.after(1s, owner.token(), [&] { fired = true; });
  executor.post(owner.token(), [&] { posted = true; });
  owner.end();
  executor.advance(2s);
  EXPECT_TRUE(worked);
  EXPECT_FALSE(continued);
  EXPECT_FALSE(posted);
  EXPECT_FALSE(fired);
  EXPECT_FALSE(task.pending());
  EXPECT_FALSE(timer.pending());
}

// Handles move like values: the task follows the handle, and only the old
// task of an assigned-to handle is cancelled.
TEST(ManualExecutor, HandlesMoveWithTheirTask) {
  ManualExecutor executor;
  Lifetime owner;
  std::vector<int> ran;
  TaskHandle first = executor.after(10ms, owner.token(), [&] { ran.push_back(1); });
  TaskHandle moved = std::move(first);
  EXPECT_FALSE(first.pending());  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_TRUE(moved.pending());
  first.cancel();  // an empty handle cancels nothing
  TaskHandle& alias = moved;
  moved = std::move(alias);  // self-assignment keeps the task
  EXPECT_TRUE(moved.pending());
  std::vector<TaskHandle> held;
  held.push_back(std::move(moved));
  held.push_back(executor.after(20ms, owner.token(), [&] { ran.push_back(2); }));
  held.reserve(64);  // relocating the handles keeps both tasks
  executor.advance(30ms);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// A task sees its own handle as no longer pending while it runs, and may
// replace it (a page load that retries itself after 2 s).
TEST(ManualExecutor, TaskCanRescheduleItsOwnHandle) {
  ManualExecutor executor;
  Lifetime owner;
  TaskHandle retry;
  std::vector<Millis> attempts;
  std::function<void()> attempt = [&] {
    attempts.push_back(executor.elapsed());
    EXPECT_FALSE(retry.pending());
    if (attempts.size() < 3) retry = executor.after(2s, owner.token(), attempt);
  };
  retry = executor.after(0ms, owner.token(), attempt);
  executor.advance(10s);
  EXPECT_EQ(attempts, (std::vector<Millis>{0ms, 2s, 4s}));
}

TEST(ManualExecutor, RunUntilIdleWaitsForThreadsItStarted) {
  ManualExecutor executor;
  std::vector<int> got;
  for (int t = 0; t < 3; ++t) {
    executor.start_thread("ostrel-test", [&executor, &got, t] {
      for (int i = 0; i < 50; ++i) executor.post([&got, t] { got.push_back(t); });
    });
  }
  executor.run_until_idle();
  EXPECT_EQ(got.size(), 150u);
}

TEST(ManualExecutor, VirtualClocks) {
  ManualExecutor executor;
  const Clock& clock = executor.clock();
  const auto mono0 = clock.monotonic_now();
  const DateTime utc0 = clock.utc_now();
  EXPECT_EQ(utc0, DateTime{std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}});

  executor.advance(1500ms);
  EXPECT_EQ(clock.monotonic_now() - mono0, 1500ms);
  EXPECT_EQ(clock.utc_now() - utc0, 1500ms);

  // The wall clock can be set back; the monotonic clock does not follow.
  const DateTime earlier = utc0 - std::chrono::hours(24);
  executor.set_utc_now(earlier);
  executor.advance(500ms);
  EXPECT_EQ(clock.utc_now(), earlier + 500ms);
  EXPECT_EQ(clock.monotonic_now() - mono0, 2000ms);

  // Local time: a fixed offset, then one that depends on the instant.
  executor.set_utc_offset(std::chrono::hours(8));
  EXPECT_EQ(clock.local_now().time_since_epoch(), clock.utc_now().time_since_epoch() + std::chrono::hours(8));
  const DateTime switch_at = utc0 + std::chrono::hours(1);
  executor.set_utc_offset([switch_at](DateTime at) { return at < switch_at ? std::chrono::hours(1) : std::chrono::hours(2); });
  EXPECT_EQ(clock.utc_offset_at(switch_at - 1ns), std::chrono::hours(1));
  EXPECT_EQ(clock.utc_offset_at(switch_at), std::chrono::hours(2));
  EXPECT_EQ(clock.local_at(switch_at).time_since_epoch(), switch_at.time_since_epoch() + std::chrono::hours(2));
}

}  // namespace
}  // namespace ostrel::testing
