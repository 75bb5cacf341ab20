#include "app/runtime/qt_executor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/support/executor_contract.h"
#include "tests/support/qt_event_loop.h"

namespace ostrel::testing {
namespace {

using namespace std::chrono_literals;

class QtDriver final : public ExecutorDriver {
 public:
  QtDriver() { qt_app(); }
  Executor& executor() override { return *executor_; }
  QtExecutor& qt() { return *executor_; }

  // A real event loop, for at most 20 s.
  bool run_until(const std::function<bool()>& done) override { return pump_until(done, 20s); }

  void settle() override {
    do {
      EXPECT_TRUE(run_until([&] { return executor_->background_in_flight() == 0; }));
      // Posted after every continuation, so it runs after them.
      bool reached = false;
      executor_->post([&reached] { reached = true; });
      EXPECT_TRUE(run_until([&] { return reached; }));
    } while (executor_->background_in_flight() > 0);
  }

 private:
  std::unique_ptr<QtExecutor> executor_ = (qt_app(), std::make_unique<QtExecutor>());
};

TEST(QtExecutorContract, PostsRunInOrderFromThreads) {
  QtDriver driver;
  expect_posts_run_in_order_from_threads(driver);
}

TEST(QtExecutorContract, BackgroundResultsComeBackToTheOwner) {
  QtDriver driver;
  expect_background_results_come_back_to_the_owner(driver);
}

TEST(QtExecutorContract, HandlesCancelWhenDroppedOrReplaced) {
  QtDriver driver;
  expect_handles_cancel_when_dropped_or_replaced(driver);
}

TEST(QtExecutorContract, DetachedTasksRunToCompletion) {
  QtDriver driver;
  expect_detached_tasks_run_to_completion(driver);
}

TEST(QtExecutorContract, TimersFireInDueOrder) {
  QtDriver driver;
  expect_timers_fire_in_due_order(driver);
}

TEST(QtExecutorContract, ChannelDeliversEverythingThenClosesOnce) {
  QtDriver driver;
  expect_channel_delivers_everything_then_closes_once(driver);
}

// Background work runs on a pool thread, never on the UI thread.
TEST(QtExecutor, RunsWorkOffTheUiThread) {
  QtDriver driver;
  Lifetime owner;
  const auto ui = std::this_thread::get_id();
  std::optional<bool> work_on_ui;
  TaskHandle task = driver.executor().spawn(
      owner.token(), [ui] { return std::this_thread::get_id() == ui; }, [&](bool on_ui) { work_on_ui = on_ui; });
  ASSERT_TRUE(driver.run_until([&] { return work_on_ui.has_value(); }));
  EXPECT_FALSE(*work_on_ui);
}

// Posts made after the executor is gone, and continuations of work that
// outlives it, are dropped instead of reaching a destroyed receiver.
TEST(QtExecutor, WorkOutlivingTheExecutorIsDropped) {
  qt_app();
  Lifetime owner;
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  bool continued = false;
  {
    QtExecutor executor;
    executor
        .spawn(
            owner.token(),
            [release, finished] {
              while (!release->load()) std::this_thread::yield();
              finished->store(true);
            },
            [&] { continued = true; })
        .detach();
  }
  release->store(true);
  QDeadlineTimer deadline(20'000);
  while (!finished->load() && !deadline.hasExpired()) std::this_thread::yield();
  ASSERT_TRUE(finished->load());
  // Give a stray delivery every chance to show up.
  QtDriver driver;
  driver.settle();
  QCoreApplication::processEvents();
  EXPECT_FALSE(continued);
}

}  // namespace
}  // namespace ostrel::testing
