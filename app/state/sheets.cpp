// Which modal sheet is open.

#include "app/state/app_state.h"

namespace ostrel {

namespace {

// Pause between clearing the current sheet and showing the next one in open_sheet_deferred.
constexpr Millis kDeferredSheetDelay{250};

}  // namespace

void AppState::close_sheet() {
  // Closing the upload-conflict sheet also drops the pending upload it asked about.
  if (active_sheet && active_sheet->is<ActiveSheet::UploadConflict>()) pending_upload = PendingUpload{};
  active_sheet.reset();
  notify();
}

void AppState::set_sheet(ActiveSheet sheet) {
  active_sheet = std::move(sheet);
  notify();
}

// Clears the sheet and notifies at once, then sets the new sheet after the delay. A second call
// within the delay queues another callback, and the last one to fire decides the sheet.
void AppState::open_sheet_deferred(ActiveSheet sheet) {
  active_sheet.reset();
  notify();
  executor_
      .after(kDeferredSheetDelay, token(),
             [this, sheet = std::move(sheet)]() mutable {
               active_sheet = std::move(sheet);
               notify();
             })
      .detach();
}

void AppState::open_add_account() { set_sheet(ActiveSheet{ActiveSheet::AddAccount{}}); }

void AppState::open_settings() { set_sheet(ActiveSheet{ActiveSheet::Settings{}}); }

void AppState::open_share_sheet() {
  // Prefixes alone do not open the share sheet.
  if (selected_objects().empty()) return;
  set_sheet(ActiveSheet{ActiveSheet::Share{}});
}

void AppState::open_rename_sheet() {
  // Selected objects take precedence over prefixes: the first object's key is used if there is
  // one, otherwise the first prefix. With nothing selected, no sheet opens.
  if (auto objects_now = selected_objects(); !objects_now.empty()) {
    rename_source = objects_now.front().key;
  } else if (auto prefixes_now = selected_prefixes(); !prefixes_now.empty()) {
    rename_source = prefixes_now.front();
  } else {
    return;
  }
  set_sheet(ActiveSheet{ActiveSheet::RenameMove{}});
}

}  // namespace ostrel
