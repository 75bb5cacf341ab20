#pragma once
// What every Executor must do, checked the same way on the manual executor
// (virtual time) and on the Qt executor (a real event loop). Only "it
// happened" and order are checked, never how long something took.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/channel.h"
#include "app/runtime/executor.h"

namespace ostrel::testing {

// Drives one executor's UI thread, which is the test's thread.
class ExecutorDriver {
 public:
  virtual ~ExecutorDriver() = default;
  virtual Executor& executor() = 0;
  // Runs the UI thread's loop (letting time pass) until `done` holds; false
  // when it gave up.
  virtual bool run_until(const std::function<bool()>& done) = 0;
  // Runs the loop until the background work started so far and everything
  // posted before has been delivered.
  virtual void settle() = 0;
};

inline void expect_posts_run_in_order_from_threads(ExecutorDriver& driver) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  const auto ui = std::this_thread::get_id();
  std::vector<std::pair<int, int>> ran;  // (thread, sequence); touched on the UI thread only
  std::atomic<int> off_ui{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          driver.executor().post([&, t, i] {
            if (std::this_thread::get_id() != ui) ++off_ui;
            ran.emplace_back(t, i);
          });
        }
      });
    }
  }
  ASSERT_TRUE(driver.run_until([&] { return ran.size() == kThreads * kPerThread; })) << ran.size();
  EXPECT_EQ(off_ui.load(), 0);
  std::vector<int> next(kThreads, 0);
  for (const auto& [t, i] : ran) {
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
  }

  // From the UI thread itself, also from inside a task: strictly in order.
  std::vector<int> order;
  driver.executor().post([&] {
    order.push_back(1);
    driver.executor().post([&] { order.push_back(4); });
  });
  driver.executor().post([&] { order.push_back(2); });
  driver.executor().post([&] { order.push_back(3); });
  ASSERT_TRUE(driver.run_until([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

inline void expect_background_results_come_back_to_the_owner(ExecutorDriver& driver) {
  const auto ui = std::this_thread::get_id();
  Lifetime owner;

  // A move-only result reaches the continuation, on the UI thread.
  std::unique_ptr<int> got;
  bool on_ui = false;
  TaskHandle task = driver.executor().spawn(
      owner.token(), [] { return std::make_unique<int>(42); },
      [&](std::unique_ptr<int> result) {
        on_ui = std::this_thread::get_id() == ui;
        got = std::move(result);
      });
  ASSERT_TRUE(driver.run_until([&] { return got != nullptr; }));
  EXPECT_EQ(*got, 42);
  EXPECT_TRUE(on_ui);
  EXPECT_FALSE(task.pending());

  // Work without a result.
  bool done = false;
  driver.executor().spawn(owner.token(), [] {}, [&] { done = true; }).detach();
  ASSERT_TRUE(driver.run_until([&] { return done; }));

  // The owner goes away while the work runs: the work finishes, the
  // continuation is skipped.
  std::atomic<bool> worked{false};
  bool continued = false;
  {
    Lifetime short_lived;
    driver.executor()
        .spawn(
            short_lived.token(), [&] { worked = true; }, [&] { continued = true; })
        .detach();
    driver.executor().post(short_lived.token(), [&] { continued = true; });
  }
  driver.settle();
  EXPECT_TRUE(worked.load());
  EXPECT_FALSE(continued);
}

inline void expect_handles_cancel_when_dropped_or_replaced(ExecutorDriver& driver) {
  Lifetime owner;
  std::vector<std::string> ran;
  std::atomic<int> works{0};
  auto work = [&works](int n) {
    return [&works, n] {
      ++works;
      return n;
    };
  };

  // Dropped: the work still runs, the continuation does not.
  {
    TaskHandle dropped = driver.executor().spawn(owner.token(), work(1), [&](int) { ran.push_back("dropped"); });
    EXPECT_TRUE(dropped.pending());
  }
  // Replaced: only the newer continuation runs.
  TaskHandle field = driver.executor().spawn(owner.token(), work(2), [&](int) { ran.push_back("old"); });
  field = driver.executor().spawn(owner.token(), work(3), [&](int n) { ran.push_back("new " + std::to_string(n)); });
  // Cancelled explicitly.
  TaskHandle cancelled = driver.executor().spawn(owner.token(), work(4), [&](int) { ran.push_back("cancelled"); });
  cancelled.cancel();
  EXPECT_FALSE(cancelled.pending());
  driver.settle();
  EXPECT_EQ(works.load(), 4);
  EXPECT_EQ(ran, (std::vector<std::string>{"new 3"}));
  EXPECT_FALSE(field.pending());

  // Timers: dropped and replaced ones never fire; a later one shows that
  // their time has passed.
  ran.clear();
  bool later = false;
  TaskHandle timer = driver.executor().after(Millis(10), owner.token(), [&] { ran.push_back("replaced timer"); });
  timer = driver.executor().after(Millis(20), owner.token(), [&] { ran.push_back("timer"); });
  driver.executor().after(Millis(5), owner.token(), [&] { ran.push_back("dropped timer"); }).cancel();
  { TaskHandle dropped = driver.executor().after(Millis(5), owner.token(), [&] { ran.push_back("dropped timer"); }); }
  TaskHandle sentinel = driver.executor().after(Millis(40), owner.token(), [&] { later = true; });
  ASSERT_TRUE(driver.run_until([&] { return later; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"timer"}));
}

inline void expect_detached_tasks_run_to_completion(ExecutorDriver& driver) {
  Lifetime owner;
  int result = 0;
  bool fired = false;
  driver.executor().spawn(owner.token(), [] { return 7; }, [&](int n) { result = n; }).detach();
  driver.executor().after(Millis(10), owner.token(), [&] { fired = true; }).detach();
  ASSERT_TRUE(driver.run_until([&] { return result == 7 && fired; }));

  // Detached but the owner is gone: nothing runs.
  bool ran = false;
  bool later = false;
  {
    Lifetime short_lived;
    driver.executor().after(Millis(5), short_lived.token(), [&] { ran = true; }).detach();
  }
  driver.executor().after(Millis(20), owner.token(), [&] { later = true; }).detach();
  ASSERT_TRUE(driver.run_until([&] { return later; }));
  EXPECT_FALSE(ran);
}

inline void expect_timers_fire_in_due_order(ExecutorDriver& driver) {
  Lifetime owner;
  std::vector<int> fired;
  // On a real clock each timer is due from the moment it is started: the
  // delays lie far enough apart that a thread held off the processor between
  // two of these calls on a busy machine does not change their order.
  for (int delay : {600, 10, 300, 10}) {
    driver.executor().after(Millis(delay), owner.token(), [&fired, delay] { fired.push_back(delay); }).detach();
  }
  ASSERT_TRUE(driver.run_until([&] { return fired.size() == 4; }));
  EXPECT_EQ(fired, (std::vector<int>{10, 10, 300, 600}));

  // Repeating, at once and then every period, until its own callback drops
  // the handle.
  int rounds = 0;
  TaskHandle repeating;
  repeating = driver.executor().every(Millis(0), Millis(10), owner.token(), [&] {
    if (++rounds == 3) repeating = TaskHandle();
  });
  ASSERT_TRUE(driver.run_until([&] { return rounds == 3; }));
  EXPECT_FALSE(repeating.pending());
  bool later = false;
  driver.executor().after(Millis(35), owner.token(), [&] { later = true; }).detach();
  ASSERT_TRUE(driver.run_until([&] { return later; }));
  EXPECT_EQ(rounds, 3);
}

// Several threads started through the executor send on copies of one sender.
inline void expect_channel_delivers_everything_then_closes_once(ExecutorDriver& driver) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 300;
  const auto ui = std::this_thread::get_id();
  Lifetime owner;
  auto [sender, receiver] = make_channel<std::pair<int, int>>();

  std::vector<std::pair<int, int>> got;
  int closed = 0;
  std::size_t items_at_close = 0;
  std::atomic<int> off_ui{0};
  std::atomic<int> refused{0};
  TaskHandle listening = std::move(receiver).listen(
      driver.executor(), owner.token(),
      [&](std::pair<int, int> item) {
        if (std::this_thread::get_id() != ui) ++off_ui;
        got.push_back(item);
      },
      [&] {
        ++closed;
        items_at_close = got.size();
      });
  for (int s = 0; s < kSenders; ++s) {
    driver.executor().start_thread("ostrel-test", [&refused, s, tx = sender] {
      for (int i = 0; i < kPerSender; ++i) {
        if (!tx.send({s, i})) ++refused;
      }
    });
  }
  { auto last = std::move(sender); }  // only the threads' copies are left

  ASSERT_TRUE(driver.run_until([&] { return closed > 0; }));
  driver.settle();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(off_ui.load(), 0);
  EXPECT_EQ(items_at_close, static_cast<std::size_t>(kSenders * kPerSender));
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kSenders * kPerSender));
  std::vector<int> next(kSenders, 0);
  for (const auto& [s, i] : got) {
    ASSERT_EQ(i, next[s]) << "sender " << s;
    ++next[s];
  }
  EXPECT_FALSE(listening.pending());

  // Once the listener is dropped, sending fails and nothing more arrives.
  auto [tx, rx] = make_channel<int>();
  std::vector<int> heard;
  TaskHandle listener = std::move(rx).listen(
      driver.executor(), owner.token(), [&](int n) { heard.push_back(n); }, [] {});
  EXPECT_TRUE(tx.send(1));
  ASSERT_TRUE(driver.run_until([&] { return heard.size() == 1; }));
  EXPECT_TRUE(tx.send(2));
  listener = TaskHandle();
  EXPECT_FALSE(tx.send(3));
  driver.settle();
  EXPECT_EQ(heard, (std::vector<int>{1}));
}

}  // namespace ostrel::testing
