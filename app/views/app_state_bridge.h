#pragma once
// AppState as Qt sees it. AppState calls its observer on every notify and its
// event sink on every event, inside the operation that changed it; the views
// must not run then. The bridge turns a burst of notifies into one changed()
// on a later turn of the event loop, and delivers the events on that turn, in
// the order emitted, after the changed() of the update that emitted them.

#include <QObject>
#include <vector>

#include "app/runtime/executor.h"
#include "app/state/app_state.h"

namespace ostrel {

class AppStateBridge final : public QObject {
  Q_OBJECT
 public:
  // Installs itself as the state's observer and event sink.
  explicit AppStateBridge(AppState& state, QObject* parent = nullptr);
  ~AppStateBridge() override;

  AppState& state() { return state_; }

 signals:
  // At most once per turn of the event loop, whatever the number of notifies.
  void changed();
  void event_arrived(const ostrel::AppStateEvent& event);

 private:
  AppState& state_;
  Lifetime lifetime_;
  void post_flush();
  void flush();

  bool flush_posted_ = false;
  bool change_pending_ = false;
  std::vector<AppStateEvent> pending_events_;
};

}  // namespace ostrel
