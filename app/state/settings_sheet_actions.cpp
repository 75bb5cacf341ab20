// The settings sheet's controls that open another sheet: the settings sheet
// closes at once and the next one follows through the deferred opening.

#include "app/state/app_state.h"

namespace ostrel {

void AppState::edit_profile_from_settings(const Uuid& account_id) {
  open_sheet_deferred(ActiveSheet{ActiveSheet::AddAccount{account_id}});
}

void AppState::add_profile_from_settings() { open_sheet_deferred(ActiveSheet{ActiveSheet::AddAccount{}}); }

void AppState::open_history() {
  flush_history();
  open_sheet_deferred(ActiveSheet{ActiveSheet::History{}});
}

}  // namespace ostrel
