#include "app/runtime/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/manual_executor.h"

namespace ostrel::testing {
namespace {

// What one listener heard, in order; "closed" marks the close.
struct Heard {
  std::vector<std::string> log;
  auto on_item() {
    return [this](std::string item) { log.push_back(std::move(item)); };
  }
  auto on_closed() {
    return [this] { log.push_back("closed"); };
  }
};

using Log = std::vector<std::string>;

// Items sent before anyone listens, even after every sender is gone, are
// kept and delivered, then the close.
TEST(Channel, KeepsWhatWasSentBeforeListening) {
  ManualExecutor executor;
  Lifetime owner;
  Heard heard;
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_TRUE(tx.send("a"));
  {
    Sender<std::string> copy = tx;
    EXPECT_TRUE(copy.send("b"));
  }
  EXPECT_TRUE(tx.send("c"));
  { auto last = std::move(tx); }
  TaskHandle listening = std::move(rx).listen(executor, owner.token(), heard.on_item(), heard.on_closed());
  EXPECT_TRUE(heard.log.empty());  // delivery happens on the executor, not inside listen()
  executor.run_until_idle();
  EXPECT_EQ(heard.log, (Log{"a", "b", "c", "closed"}));
  EXPECT_FALSE(listening.pending());
}

// The close waits for the last of several senders, however they go: by
// destruction, by being assigned over, or by being moved into a sender that goes.
TEST(Channel, ClosesWhenTheLastSenderGoes) {
  ManualExecutor executor;
  Lifetime owner;
  Heard heard;
  auto [tx, rx] = make_channel<std::string>();
  TaskHandle listening = std::move(rx).listen(executor, owner.token(), heard.on_item(), heard.on_closed());
  auto second = std::make_unique<Sender<std::string>>(tx);
  Sender<std::string> third = tx;
  auto [other_tx, other_rx] = make_channel<std::string>();

  tx.send("from first");
  { auto gone = std::move(tx); }
  executor.run_until_idle();
  EXPECT_EQ(heard.log, (Log{"from first"}));

  third.send("from third");
  third = other_tx;  // copy-assigned over: no longer a sender of this channel
  executor.run_until_idle();
  EXPECT_EQ(heard.log, (Log{"from first", "from third"}));

  EXPECT_FALSE(tx.send("moved-from"));  // NOLINT(bugprone-use-after-move)
  second->send("from second");
  second.reset();
  executor.run_until_idle();
  EXPECT_EQ(heard.log, (Log{"from first", "from third", "from second", "closed"}));
  executor.run_until_idle();
  EXPECT_EQ(std::count(heard.log.begin(), heard.log.end(), "closed"), 1);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  ManualExecutor executor;
  // Never listened to.
  {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
  }
  // The owner ends while items wait: they are dropped, later sends fail.
  {
    auto owner = std::make_unique<Lifetime>();
    std::vector<int> heard;
    bool closed = false;
    auto [tx, rx] = make_channel<int>();
    TaskHandle listening = std::move(rx).listen(
        executor, owner->token(), [&](int n) { heard.push_back(n); }, [&] { closed = true; });
    EXPECT_TRUE(tx.send(1));
    owner.reset();
    executor.run_until_idle();
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(tx.send(2));
    { auto gone = std::move(tx); }
    executor.run_until_idle();
    EXPECT_FALSE(closed);
    EXPECT_FALSE(listening.pending());
  }
}

// A handler that drops its own listener (a cancelled job) hears nothing
// further, not even the rest of what was already queued, and no close.
TEST(Channel, HandlerCanStopItsOwnListener) {
  ManualExecutor executor;
  Lifetime owner;
  auto [tx, rx] = make_channel<std::string>();
  Log heard;
  TaskHandle listening;
  listening = std::move(rx).listen(
      executor, owner.token(),
      [&](std::string item) {
        heard.push_back(item);
        if (item == "stop") listening = TaskHandle();
      },
      [&] { heard.push_back("closed"); });
  for (const char* item : {"a", "stop", "b"}) EXPECT_TRUE(tx.send(item));
  { auto gone = std::move(tx); }
  executor.run_until_idle();
  EXPECT_EQ(heard, (Log{"a", "stop"}));
}

// Items sent while the UI thread is delivering are not lost and keep their
// order; each delivery run takes only what was queued when it began.
TEST(Channel, ItemsSentDuringDeliveryFollowInOrder) {
  ManualExecutor executor;
  Lifetime owner;
  auto [tx, rx] = make_channel<int>();
  std::vector<int> heard;
  std::size_t runs_before = 0;
  TaskHandle listening = std::move(rx).listen(
      executor, owner.token(),
      [&, tx = tx](int n) {
        heard.push_back(n);
        if (n < 5) tx.send(n + 10);
      },
      [] {});
  for (int n = 1; n <= 3; ++n) tx.send(n);
  runs_before = executor.run_until_idle();
  EXPECT_EQ(heard, (std::vector<int>{1, 2, 3, 11, 12, 13}));
  EXPECT_EQ(runs_before, 2u);  // two delivery runs: the first three, then what they sent
}

// Move-only items travel through.
TEST(Channel, CarriesMoveOnlyItems) {
  ManualExecutor executor;
  Lifetime owner;
  auto [tx, rx] = make_channel<std::unique_ptr<int>>();
  int sum = 0;
  TaskHandle listening = std::move(rx).listen(
      executor, owner.token(), [&](std::unique_ptr<int> n) { sum += *n; }, [] {});
  tx.send(std::make_unique<int>(2));
  tx.send(std::make_unique<int>(40));
  executor.run_until_idle();
  EXPECT_EQ(sum, 42);
}

}  // namespace
}  // namespace ostrel::testing
