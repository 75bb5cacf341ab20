#include "app/views/app_state_bridge.h"

namespace ostrel {

AppStateBridge::AppStateBridge(AppState& state, QObject* parent) : QObject(parent), state_(state) {
  state_.set_observer([this] {
    if (change_posted_) return;
    change_posted_ = true;
    state_.executor().post(lifetime_.token(), [this] {
      // Cleared first: a notify from a handler of changed() is a new change.
      change_posted_ = false;
      emit changed();
    });
  });
  state_.set_event_sink([this](const AppStateEvent& event) {
    state_.executor().post(lifetime_.token(), [this, event] { emit event_arrived(event); });
  });
}

AppStateBridge::~AppStateBridge() {
  lifetime_.end();
  state_.set_observer({});
  state_.set_event_sink({});
}

}  // namespace ostrel
