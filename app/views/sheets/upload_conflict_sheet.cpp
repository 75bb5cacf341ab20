#include "app/views/sheets/upload_conflict_sheet.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "app/views/view_helpers.h"

namespace ostrel {

namespace {
constexpr int kContentWidth = 420;
}  // namespace

UploadConflictSheet::UploadConflictSheet(AppState& state, QWidget* parent)
    : SheetFrame(sheet_element_id(ActiveSheet{ActiveSheet::UploadConflict{}}),
                 state.pending_upload.check_error ? t("upload_check_failed_title") : t("overwrite_title"), 18, parent),
      state_(state) {
  // After a failed check nothing is known to exist: the sheet says so and
  // why, and still lets the user choose.
  const std::optional<std::string>& check_error = state.pending_upload.check_error;
  QLabel* message = text_label(
      check_error ? t_args("upload_check_failed_message", {*check_error}) : t("overwrite_message"), 12,
      colors::muted(), this);
  message->setObjectName(QStringLiteral("overwrite-message"));
  message->setFixedWidth(kContentWidth);
  column()->addWidget(message);
  column()->addWidget(sheet_footer({},
                                   {choice_button("cancel", "cancel", false, kCancelChoice),
                                    choice_button("skip", "auto_skip", false,
                                                  static_cast<std::uint8_t>(UploadConflictPolicy::Skip)),
                                    choice_button("rename", "auto_rename", true,
                                                  static_cast<std::uint8_t>(UploadConflictPolicy::AutoRename)),
                                    choice_button("replace", "replace", false,
                                                  static_cast<std::uint8_t>(UploadConflictPolicy::Replace))},
                                   kContentWidth, this));
}

SheetButton* UploadConflictSheet::choice_button(const char* id, const char* label_key, bool primary,
                                                std::uint8_t choice) {
  return new SheetButton(id, t(label_key), primary, [this, choice] { choose(choice); }, this);
}

void UploadConflictSheet::choose(std::uint8_t choice) {
  if (choice == kCancelChoice) return close_sheet_action(state_);
  state_.resolve_upload_conflict(static_cast<UploadConflictPolicy>(choice));
}

void UploadConflictSheet::keyPressEvent(QKeyEvent* event) {
  // Enter, whatever the modifiers and wherever the focus is in the sheet,
  // is the primary button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    choose(static_cast<std::uint8_t>(UploadConflictPolicy::AutoRename));
    return;
  }
  // Escape and the rest go on to the main window.
  event->ignore();
}

}  // namespace ostrel
