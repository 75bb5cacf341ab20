// The browser's keys, presses, selection and inline rename.

#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <numeric>

#include "app/views/browser/browser_paint.h"
#include "app/views/browser/browser_view.h"
#include "app/views/style.h"
#include "app/views/widgets/painting.h"
#include "core/common/object_keys.h"

namespace ostrel {

namespace {

// Returns every index between `a` and `b`, both ends included and in ascending order, whichever of
// the two is larger. For example, (5, 2) gives {2, 3, 4, 5}, and (3, 3) gives {3}.
std::vector<std::size_t> index_range(std::size_t a, std::size_t b) {
  std::vector<std::size_t> out(std::max(a, b) - std::min(a, b) + 1);
  std::iota(out.begin(), out.end(), std::min(a, b));
  return out;
}

// Drops any trailing slashes and then cuts the prefix just after its last slash. So "a/b/" gives
// "a/", while "a/" and "" both give "", the root.
std::string parent_of(std::string prefix) {
  while (prefix.ends_with('/')) prefix.pop_back();
  const auto slash = prefix.rfind('/');
  return slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
}

}  // namespace

std::vector<std::size_t> BrowserView::selected_indices() const { return ostrel::selected_indices(rows(), state_.selection); }

// Maps row indices to the rows' selectable ids and hands them to the state, so an empty list
// clears the selection.
void BrowserView::select_rows(const std::vector<std::size_t>& indices) {
  state_.select_keys(selectable_ids(rows(), indices));
}

// Returns true when the key was handled here and false to let it pass on. Ctrl with Return or
// Space is left unhandled.
bool BrowserView::on_key_down(QKeyEvent* event) {
  // The rename input has the keys while it is open.
  if (rename_) return false;
  const bool secondary = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (secondary) return false;
      begin_inline_rename();
      return true;
    case Qt::Key_Space:
      if (secondary) return false;
      // Space can always close the inspector but opens it only when something is selected. The key
      // is consumed either way.
      if (state_.selection_count() != 0 || state_.inspector_visible) state_.toggle_inspector();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      // With no rows, Up and Down go unhandled.
      if (rows().empty()) return false;
      move_selection(event->key() == Qt::Key_Down, shift);
      return true;
    case Qt::Key_A: {
      if (!secondary) return false;
      // Every index is offered, and `selectable_ids` decides which of them end up selected.
      std::vector<std::size_t> all(rows().size());
      std::iota(all.begin(), all.end(), 0);
      select_rows(all);
      return true;
    }
    case Qt::Key_C: {
      if (!secondary) return false;
      // Folders copy their prefixes too.
      std::vector<std::string> keys = selected_object_keys(rows(), selected_indices());
      if (!keys.empty()) state_.copy_selected_keys(keys);
      return true;
    }
    case Qt::Key_V:
      if (!secondary) return false;
      state_.paste_from_clipboard();
      return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      // With or without the modifier: both ask before anything is deleted.
      state_.delete_key_pressed();
      return true;
    default:
      return false;
  }
}

// `move_target` picks the next row from the current selection; with no target nothing changes.
// Shift extends from the anchor, which stays put, so repeated Shift+Down grows the range; without
// an anchor, the target anchors itself. A plain move makes the target the new anchor. In both
// cases the list scrolls to the target.
void BrowserView::move_selection(bool down, bool extend) {
  const std::optional<std::size_t> target = move_target(rows(), selected_indices(), down);
  if (!target) return;
  if (extend) {
    select_rows(index_range(anchor_.value_or(*target), *target));
  } else {
    anchor_ = *target;
    select_rows({*target});
  }
  list_->scrollTo(model_->index(static_cast<int>(*target)));
}

void BrowserView::on_row_click(std::size_t index, int clicks, Qt::KeyboardModifiers modifiers) {
  // Focus goes to the list before the range check, so keys reach the list even when the press
  // lands past the last row.
  list_->setFocus(Qt::MouseFocusReason);
  if (index >= rows().size()) return;
  // A copy: the operations below may lead to new rows.
  const BrowserRow row = rows()[index];
  // A double click goes up one level for the parent row, enters a folder, opens an object, or, for
  // a finished folder transfer, enters the folder it produced. That folder is the rename's
  // destination with a trailing slash, or the upload's `dest_prefix + title + "/"`.
  if (clicks >= 2) {
    if (row.is_parent()) {
      state_.navigate_to(parent_of(state_.prefix));
    } else if (const std::string* prefix = row.folder()) {
      state_.navigate_to(*prefix);
    } else if (const ObjectEntry* object = row.object()) {
      state_.select_and_open_object(object->key);
    } else if (const TransferJob* job = row.job(); job && job->status == TransferStatus::Done && job->is_folder) {
      if (const RenameSpec* rn = job->rename())
        state_.navigate_to(ensure_trailing_slash(rn->destination));
      else if (const UploadSpec* up = job->upload())
        state_.navigate_to(up->dest_prefix + job->title + "/");
    }
    return;
  }
  // Unfinished transfers can't be selected by a single click.
  if (row.is_unfinished_transfer()) return;
  // Ctrl toggles the row in or out of the selection and moves the anchor to it. Shift selects from
  // the anchor to the row and leaves the anchor alone. A plain click selects only the row and
  // anchors there.
  if (modifiers & Qt::ControlModifier) {
    std::vector<std::size_t> now = selected_indices();
    if (auto at = std::find(now.begin(), now.end(), index); at != now.end())
      now.erase(at);
    else
      now.push_back(index);
    anchor_ = index;
    select_rows(now);
  } else if (modifiers & Qt::ShiftModifier) {
    select_rows(index_range(anchor_.value_or(index), index));
  } else {
    anchor_ = index;
    select_rows({index});
  }
}

void BrowserView::on_background_click() {
  list_->setFocus(Qt::MouseFocusReason);
  select_rows({});
}

// --- inline rename ----------------------------------------------------------------

void BrowserView::begin_inline_rename() {
  // Only the first selected row is renamed.
  const std::vector<std::size_t> selected = selected_indices();
  if (selected.empty()) return;
  const BrowserRow& row = rows()[selected.front()];
  InlineRename next;
  std::string text;
  if (row.is_parent()) return;
  if (const std::string* prefix = row.folder()) {
    text = display_name_of_key(*prefix);
    next.key = *prefix;
  } else if (const ObjectEntry* object = row.object()) {
    // Objects are edited by their key relative to the current prefix, and a negative size is
    // stored as 0.
    text = state_.relative_key(object->key);
    next.key = object->key;
    next.is_file = true;
    next.size = static_cast<std::uint64_t>(std::max<std::int64_t>(object->size, 0));
  } else if (const TransferJob* job = row.job()) {
    std::optional<std::string> key = job->target_key();
    // Only finished transfers that have a target key can be renamed.
    if (job->status != TransferStatus::Done || !key) return;
    text = job->title;
    next.key = *key;
    next.is_file = !job->is_folder;
    next.size = job->progress.bytes_total;
  }
  next.row_id = row.id();
  // Closes any open rename first, so there is at most one input at a time.
  end_inline_rename();

  // The input is a child of the list's viewport, so the viewport-relative rectangle from
  // `visualRect` can be used directly as its geometry.
  auto* input = new QLineEdit(QString::fromStdString(text), list_->viewport());
  input->setObjectName(QStringLiteral("inline-rename"));
  input->setFrame(false);
  input->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(0, 0, 0, 89); border: 1px solid %1;"
                                      " border-radius: 3px; padding: 0 3px; }")
                           .arg(colors::accent().name()));
  input->setFont(pixel_font(input->font(), 13));
  // The filter lets `eventFilter` see Escape and the loss of focus.
  input->installEventFilter(this);
  connect(input, &QLineEdit::returnPressed, this, &BrowserView::submit_inline_rename);
  connect(input, &QLineEdit::textChanged, this, &BrowserView::on_rename_text);
  next.input = input;
  rename_ = std::move(next);
  place_rename_input();
  input->show();
  input->setFocus(Qt::OtherFocusReason);
  // For a file whose dot is not the first character, only the base name is selected: "report.pdf"
  // selects "report", while ".env" and folder names select everything.
  const QString shown = input->text();
  const qsizetype dot = shown.lastIndexOf(QLatin1Char('.'));
  if (rename_->is_file && dot > 0)
    input->setSelection(0, static_cast<int>(dot));
  else
    input->selectAll();
  repaint_changed_looks();
}

// Looks the row up by id rather than index, because rows can shift while the input is open. The
// 20-px input is centred on the name column, laid out with `renaming` set so that no transfer mark
// shortens it. If the row is not found, the input keeps its place.
void BrowserView::place_rename_input() {
  if (!rename_ || !rename_->input) return;
  const BrowserRows& all = rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].is_parent() || all[i].id() != rename_->row_id) continue;
    const QRect rect = list_->visualRect(model_->index(static_cast<int>(i)));
    const RowLayout layout = row_layout(QRectF(rect), all[i], table_width_, true);
    const QRectF box(layout.name.left(), layout.name.center().y() - 10, layout.name.width(), 20);
    rename_->input->setGeometry(box.toAlignedRect());
    return;
  }
}

void BrowserView::end_inline_rename() {
  if (!rename_) return;
  QPointer<QLineEdit> input = rename_->input;
  // `rename_` is cleared before the input is hidden. A focus-out raised by hiding it, or a nested
  // call, then finds no rename and returns.
  rename_.reset();
  if (input) {
    // Not deleted here: this may run inside one of the input's own handlers.
    input->removeEventFilter(this);
    input->disconnect(this);
    input->hide();
    input->deleteLater();
  }
  repaint_changed_looks();
}

void BrowserView::submit_inline_rename() {
  if (!rename_ || !rename_->input) return;
  // Copied first, since `end_inline_rename` clears `rename_`. Folders are submitted with a
  // trailing slash, and only files pass a size.
  const InlineRename taken = *rename_;
  const std::string text = taken.input->text().toStdString();
  end_inline_rename();
  const std::string source = taken.is_file ? taken.key : ensure_trailing_slash(taken.key);
  state_.rename_inline(text, source, taken.is_file ? std::optional<std::uint64_t>(taken.size) : std::nullopt);
  list_->setFocus(Qt::OtherFocusReason);
}

void BrowserView::on_rename_text(const QString& text) {
  if (!rename_ || !rename_->input || !text.contains(QLatin1Char('/'))) return;
  // A slash can be neither typed nor pasted.
  const int cursor = rename_->input->cursorPosition();
  const int before = static_cast<int>(text.left(cursor).count(QLatin1Char('/')));
  QString cleaned = text;
  cleaned.remove(QLatin1Char('/'));
  rename_->input->setText(cleaned);
  rename_->input->setCursorPosition(cursor - before);
}

// Search focus changes are forwarded and never consumed. Escape closes the rename without
// submitting and is consumed. Any other loss of focus discards the edit, and every other event
// goes on to the base class.
bool BrowserView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_) {
    if (event->type() == QEvent::FocusIn) on_search_focus(true);
    if (event->type() == QEvent::FocusOut) on_search_focus(false);
    return false;
  }
  if (rename_ && watched == rename_->input.data()) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      end_inline_rename();
      list_->setFocus(Qt::OtherFocusReason);
      return true;
    }
    if (event->type() == QEvent::FocusOut) {
      // The input's own edit menu and a switch to another window keep it.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) end_inline_rename();
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ostrel
