/*
 * Builds AppState from its context and routes its outward signals: notify counts each call before
 * invoking the observer, and toasts travel as events to the sink; an unset observer or sink is
 * skipped.
 */
#include "app/state/app_state.h"

#include "app/l10n/l10n.h"

namespace ostrel {

AppState::AppState(AppStateContext context)
    : status_text(t("status_ready")),
      credential_store(std::move(context.credential_store)),
      demo(context.demo),
      config_path(std::move(context.config_path)),
      storage(std::move(context.storage)),
      executor_(context.executor) {}

AppState::~AppState() {
  // Continuations still on their way see a dead owner from here on.
  lifetime_.end();
}

// The count grows even when no observer is set.
void AppState::notify() {
  ++notify_count_;
  if (observer_) observer_();
}

void AppState::emit_event(AppStateEvent event) {
  if (event_sink_) event_sink_(event);
}

void AppState::toast(std::string text, bool success) {
  emit_event(AppStateEvent{AppStateEvent::Toast{std::move(text), success}});
}

}  // namespace ostrel
