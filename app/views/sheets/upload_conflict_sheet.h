#pragma once
// Asks what to do when an upload would write keys that already exist:
// Cancel (drops the upload), Auto Skip, Auto Rename (also any Enter) or
// Replace. Escape goes on to the main window, which closes the sheet.

#include <cstdint>

#include "app/views/sheets/sheet_widgets.h"

namespace ostrel {

class AppState;

class UploadConflictSheet final : public SheetFrame {
  Q_OBJECT
 public:
  // The cancel button's choice; every other choice is an UploadConflictPolicy.
  static constexpr std::uint8_t kCancelChoice = 255;

  UploadConflictSheet(AppState& state, QWidget* parent = nullptr);
  void choose(std::uint8_t choice);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  SheetButton* choice_button(const char* id, const char* label_key, bool primary, std::uint8_t choice);

  AppState& state_;
};

}  // namespace ostrel
