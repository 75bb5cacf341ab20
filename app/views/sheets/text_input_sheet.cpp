#include "app/views/sheets/text_input_sheet.h"

#include <QVBoxLayout>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/views/view_factory.h"

namespace ostrel {

namespace {
constexpr int kContentWidth = 440;
}  // namespace

TextInputSheet::TextInputSheet(AppState& state, ActiveSheet kind, const Texts& texts, QWidget* parent)
    : SheetFrame(sheet_element_id(kind), texts.title, 18, parent), state_(state), kind_(std::move(kind)) {
  // The input holds the focus; the sheet itself is no tab stop.
  setFocusPolicy(Qt::ClickFocus);
  input_ = new SheetInput("text-input",
                          {.initial = texts.initial, .placeholder = texts.placeholder, .width = kContentWidth,
                           .text_pixels = 13},
                          this);
  column()->addWidget(input_);
  connect(input_->line_edit(), &QLineEdit::returnPressed, this, [this] { submit(); });

  auto* cancel = new SheetButton("cancel", t("cancel"), false, [this] { close_sheet_action(state_); }, this);
  auto* confirm = new SheetButton("confirm", texts.confirm_label, true, [this] { submit(); }, this);
  column()->addWidget(sheet_footer({}, {cancel, confirm}, kContentWidth, this));
}

void TextInputSheet::submit() {
  // QString::trimmed drops every Unicode White_Space character (U+00A0 and
  // U+3000 included) from both ends.
  const QString trimmed = input_->text().trimmed();
  if (trimmed.isEmpty()) return;
  state_.submit_text_input(kind_, trimmed.toStdString());
}

void TextInputSheet::apply_opening_focus() {
  QLineEdit* edit = input_->line_edit();
  edit->setFocus(Qt::OtherFocusReason);
  // Ready for editing: the caret after the text, nothing selected.
  edit->deselect();
  edit->end(false);
}

}  // namespace ostrel
