#include "app/views/app_state_bridge.h"

#include <utility>
#include <vector>

namespace ostrel {

AppStateBridge::AppStateBridge(AppState& state, QObject* parent) : QObject(parent), state_(state) {
  state_.set_observer([this] {
    change_pending_ = true;
    post_flush();
  });
  state_.set_event_sink([this](const AppStateEvent& event) {
    pending_events_.push_back(event);
    post_flush();
  });
}

void AppStateBridge::post_flush() {
  if (flush_posted_) return;
  flush_posted_ = true;
  state_.executor().post(lifetime_.token(), [this] { flush(); });
}

void AppStateBridge::flush() {
  // Taken first: a notify or an event from a handler below is new, for the
  // next turn.
  flush_posted_ = false;
  const bool change = std::exchange(change_pending_, false);
  std::vector<AppStateEvent> events = std::exchange(pending_events_, {});
  // The views see the state an event speaks of before the event itself, even
  // when the operation emitted the event before its notify.
  const OwnerToken alive = lifetime_.token();
  if (change) emit changed();
  for (const AppStateEvent& event : events) {
    if (!alive.alive()) return;
    emit event_arrived(event);
  }
}

AppStateBridge::~AppStateBridge() {
  lifetime_.end();
  state_.set_observer({});
  state_.set_event_sink({});
}

}  // namespace ostrel
