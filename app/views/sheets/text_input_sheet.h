#pragma once
// The new-folder and rename/move sheet: one input, Cancel and a confirm
// button. Enter in the input (with or without Ctrl, keypad Enter too) does
// what the confirm button does; a blank entry is ignored.

#include <string>

#include "app/state/sheets_and_events.h"
#include "app/views/sheets/sheet_widgets.h"

namespace ostrel {

class AppState;

class TextInputSheet final : public SheetFrame {
  Q_OBJECT
 public:
  struct Texts {
    std::string title;
    std::string placeholder;
    std::string initial;
    std::string confirm_label;
  };
  // `kind` is the sheet's own ActiveSheet value (NewFolder or RenameMove),
  // handed back to AppState on submit.
  TextInputSheet(AppState& state, ActiveSheet kind, const Texts& texts, QWidget* parent = nullptr);

  SheetInput* input() const { return input_; }
  // Trims Unicode white space from both ends; submits unless nothing is left.
  void submit();

 protected:
  void apply_opening_focus() override;

 private:
  AppState& state_;
  ActiveSheet kind_;
  SheetInput* input_;
};

}  // namespace ostrel
