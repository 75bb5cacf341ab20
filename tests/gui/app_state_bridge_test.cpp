// The bridge between AppState's callbacks and Qt: changes coalesced per
// turn, events delivered later and in order.

#include <QSignalSpy>

#include "app/views/app_state_bridge.h"
#include "tests/support/app_state_fixture.h"

namespace ostrel::testing {
namespace {

class AppStateBridgeTest : public AppStateTest {
 protected:
  AppStateBridgeTest() : bridge(*state) {}
  AppStateBridge bridge;
};

TEST_F(AppStateBridgeTest, ABurstOfNotifiesIsOneChangeOnALaterTurn) {
  int changes = 0;
  QObject::connect(&bridge, &AppStateBridge::changed, [&] { ++changes; });
  state->notify();
  state->notify();
  state->notify();
  EXPECT_EQ(changes, 0) << "never inside the operation that notified";
  executor.run_until_idle();
  EXPECT_EQ(changes, 1);
  state->notify();
  executor.run_until_idle();
  EXPECT_EQ(changes, 2);
}

TEST_F(AppStateBridgeTest, ANotifyFromAChangeHandlerIsANewChangeOnTheNextTurn) {
  int changes = 0;
  QObject::connect(&bridge, &AppStateBridge::changed, [&] {
    if (++changes == 1) state->notify();
  });
  state->notify();
  EXPECT_EQ(executor.run_until_idle(), 2u);
  EXPECT_EQ(changes, 2);
}

TEST_F(AppStateBridgeTest, EventsArriveLaterInTheOrderEmitted) {
  std::vector<std::string> seen;
  QObject::connect(&bridge, &AppStateBridge::event_arrived, [&](const AppStateEvent& e) {
    if (const auto* t = e.get_if<AppStateEvent::Toast>()) seen.push_back(t->text);
    if (const auto* f = e.get_if<AppStateEvent::Flash>()) seen.push_back("flash:" + f->text);
  });
  state->toast("one", true);
  state->emit_event(AppStateEvent{AppStateEvent::Flash{"two"}});
  state->toast("three", false);
  EXPECT_TRUE(seen.empty());
  executor.run_until_idle();
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "flash:two", "three"}));
}

// A view told of an event must already show the state the event speaks of,
// even when the operation emitted the event before it notified.
TEST_F(AppStateBridgeTest, AnEventArrivesAfterTheChangeOfItsUpdate) {
  std::vector<std::string> seen;
  QObject::connect(&bridge, &AppStateBridge::changed, [&] { seen.push_back("changed"); });
  QObject::connect(&bridge, &AppStateBridge::event_arrived, [&](const AppStateEvent&) { seen.push_back("event"); });
  state->toast("first", true);
  state->notify();
  executor.run_until_idle();
  EXPECT_EQ(seen, (std::vector<std::string>{"changed", "event"}));

  // An event alone brings no change.
  seen.clear();
  state->toast("alone", true);
  executor.run_until_idle();
  EXPECT_EQ(seen, (std::vector<std::string>{"event"}));
}

TEST_F(AppStateBridgeTest, NothingArrivesOnceTheBridgeIsGone) {
  int changes = 0;
  {
    AppStateBridge second(*state);
    QObject::connect(&second, &AppStateBridge::changed, [&] { ++changes; });
    state->notify();
  }
  executor.run_until_idle();
  EXPECT_EQ(changes, 0);
  state->notify();  // the state no longer calls into the gone bridge
  executor.run_until_idle();
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace ostrel::testing
