/*
 * Shows a bucket's incomplete multipart uploads as one painted list inside a scroll area, with a
 * row count and a footer of actions. MultipartList owns the rows, the loading flag and a copy of
 * the selection. It draws a header, then either placeholder bars or the rows, and keeps the drawn
 * key and time text for each row until the uploads change. MultipartSheet owns the selection and
 * pushes AppState's uploads into the list whenever the bridge reports a change. Row clicks come
 * back through on_row_click into toggle_row, which refreshes again. Scrolling near the end, a
 * range change or any refresh can ask the state for the next page.
 */
#include "app/views/sheets/multipart_sheet.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/l10n/l10n.h"
#include "app/l10n/time_text.h"
#include "app/state/app_state.h"
#include "app/views/app_state_bridge.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"

namespace ostrel {

namespace {

// Shared by the subtitle, the scroll area, the count label, the footer and the list's size hint,
// so every part lines up on one width.
constexpr int kContentWidth = 560;
constexpr int kScrollHeight = 320;
constexpr int kRowPadding = 10;  // left and right of every row and the header
// Columns: the key cell starts at the row padding and the initiated cell 380 px later, so 10 + 380
// + 150 = 540, exactly 560 less the 10 px padding on the right.
constexpr int kKeyCellWidth = 380;
constexpr int kKeyCellPadding = 6;
constexpr int kInitiatedWidth = 150;
// Placeholder bars: widths in % of the column, 18 px high, 10 px apart.
constexpr int kBarWidths[] = {92, 78, 85, 60, 88, 70};
constexpr int kBarHeight = 18;
constexpr int kBarGap = 10;
constexpr int kBarPadding = 6;

// The list is the scroll area's widget, so its parent is the viewport and the viewport's parent is
// the QScrollArea; any other placement yields null and focus_row skips scrolling.
QScrollArea* enclosing_scroll_area(const QWidget* widget) {
  QWidget* viewport = widget->parentWidget();
  return viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
}

}  // namespace

// --- MultipartList ---------------------------------------------------------------

MultipartList::MultipartList(QWidget* parent) : QWidget(parent) {
  // Strong focus lets Tab and clicks reach the list even though the scroll area itself refuses
  // focus.
  setObjectName(QStringLiteral("mp-list"));
  setFocusPolicy(Qt::StrongFocus);
  setFont(pixel_font(font(), 12));
  // With no uploads and no loading this is just the 26 px header; set_content raises it as rows
  // arrive.
  setMinimumHeight(content_height());
}

// Compares the new input with what is held and returns early when nothing differs, so repeated
// bridge notifications cause no repaint. New uploads reset both text caches and pull a focused row
// past the end back to the last row (focused 7 with 5 uploads becomes 4), or clear it when the
// list is empty.
void MultipartList::set_content(const std::vector<MultipartUploadInfo>& uploads, bool loading,
                                const std::unordered_set<std::string>& selected) {
  const bool uploads_changed = uploads != uploads_;
  if (!uploads_changed && loading == loading_ && selected == selected_) return;
  if (uploads_changed) {
    uploads_ = uploads;
    // Each cache has one entry per upload; an empty string means not yet computed, and the paint
    // code fills it on demand.
    shown_keys_.assign(uploads_.size(), QString());
    initiated_texts_.assign(uploads_.size(), QString());
    if (focused_row_ && *focused_row_ >= uploads_.size())
      focused_row_ = uploads_.empty() ? std::nullopt : std::optional<std::size_t>(uploads_.size() - 1);
  }
  loading_ = loading;
  selected_ = selected;
  // The scroll area is widget-resizable, so the list's minimum height is what makes the scroll
  // range grow; updateGeometry makes the layout notice.
  if (minimumHeight() != content_height()) {
    setMinimumHeight(content_height());
    updateGeometry();
  }
  update();
}

// Placeholder: 26 + 6 + 6 × 18 + 5 × 10 = 190 px. Rows: 26 + n × 26, so 10 uploads give 286 px.
int MultipartList::content_height() const {
  if (showing_placeholder()) {
    const int bars = static_cast<int>(std::size(kBarWidths));
    return kHeaderHeight + kBarPadding + bars * kBarHeight + (bars - 1) * kBarGap;
  }
  return kHeaderHeight + static_cast<int>(uploads_.size()) * kRowHeight;
}

QSize MultipartList::sizeHint() const { return {kContentWidth, content_height()}; }

// Linear search by upload id; the rectangle spans the whole widget width. Returns an empty QRect
// while the placeholder shows, since no rows are drawn then.
QRect MultipartList::row_rect(const std::string& upload_id) const {
  if (showing_placeholder()) return {};
  for (std::size_t i = 0; i < uploads_.size(); ++i)
    if (uploads_[i].upload_id == upload_id)
      return {0, kHeaderHeight + static_cast<int>(i) * kRowHeight, width(), kRowHeight};
  return {};
}

// Elides lazily into the cache with the current font metrics; the width is 380 − 2 × 6 = 368 px.
// Out-of-range rows give an empty string.
QString MultipartList::shown_key(std::size_t row) const {
  if (row >= uploads_.size()) return {};
  if (shown_keys_[row].isEmpty()) {
    shown_keys_[row] =
        elide_middle(QString::fromStdString(uploads_[row].key), fontMetrics(), kKeyCellWidth - 2 * kKeyCellPadding);
  }
  return shown_keys_[row];
}

// Formats once per row and caches; uploads without an initiated time show an em dash.
QString MultipartList::shown_initiated(std::size_t row) const {
  if (row >= uploads_.size()) return {};
  if (initiated_texts_[row].isEmpty()) {
    const auto& initiated = uploads_[row].initiated;
    initiated_texts_[row] =
        initiated ? QString::fromStdString(format_date_time(*initiated)) : QStringLiteral("\u2014");
  }
  return initiated_texts_[row];
}

void MultipartList::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect dirty = event->rect();

  // The header is redrawn only when the dirty area reaches into the top 26 px. It uses an 11 px
  // demibold font, then restores the widget font for the rows.
  if (dirty.top() < kHeaderHeight) {
    painter.setFont(pixel_font(font(), 11, QFont::DemiBold));
    painter.setPen(colors::foreground());
    const int x = kRowPadding;
    painter.drawText(QRect(x + kKeyCellPadding, 0, kKeyCellWidth - kKeyCellPadding, kHeaderHeight),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, QString::fromStdString(t("name")));
    painter.drawText(QRect(x + kKeyCellWidth, 0, kInitiatedWidth, kHeaderHeight),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, QString::fromStdString(t("initiated")));
    painter.setFont(font());
  }

  // Bars span the width less 6 px on each side: at 560 px the column is 548, so the first 92 % bar
  // is about 504 px wide. The bars start at y = 32 and step by 28 px. The method returns here
  // because no rows exist yet.
  if (showing_placeholder()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(hsla(0, 0, 1, 0.08));
    const double column = width() - 2 * kBarPadding;
    double y = kHeaderHeight + kBarPadding;
    for (int percent : kBarWidths) {
      painter.drawRoundedRect(QRectF(kBarPadding, y, column * percent / 100.0, kBarHeight), 5, 5);
      y += kBarHeight + kBarGap;
    }
    return;
  }

  // Only the rows the dirty rectangle touches.
  const int first = std::max(0, (dirty.top() - kHeaderHeight) / kRowHeight);
  // Integer division maps pixel rows to list rows, for example a dirty band from 60 to 120 gives
  // (60−26)/26 = 1 to (120−26)/26 = 3. With no uploads, last is −1 and the loop does not run.
  const int last = std::min(static_cast<int>(uploads_.size()) - 1, (dirty.bottom() - kHeaderHeight) / kRowHeight);
  for (int i = first; i <= last; ++i) {
    const auto row = static_cast<std::size_t>(i);
    const MultipartUploadInfo& upload = uploads_[row];
    // Rows are inset by the row padding; the selection fill and the focus ring share this rounded
    // rectangle.
    const QRectF inner(kRowPadding, kHeaderHeight + i * kRowHeight, width() - 2 * kRowPadding, kRowHeight);
    if (selected_.contains(upload.upload_id)) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(hsla(221.2, 0.6975, 0.4667));
      painter.drawRoundedRect(inner, 5, 5);
    }
    // The ring is drawn after the selection fill so it stays visible on selected rows. It is inset
    // by half a pixel so the 1 px pen lands on whole pixels.
    if (hasFocus() && focused_row_ == row) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(hsla(210.12, 1, 0.72, 0.95), 1));
      painter.drawRoundedRect(inner.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
    painter.setPen(colors::foreground());
    const QRectF key_cell(inner.left() + kKeyCellPadding, inner.top(), kKeyCellWidth - 2 * kKeyCellPadding,
                          kRowHeight);
    // The key comes from the cache. The initiated text is elided again on each paint to the 150 px
    // column.
    painter.drawText(key_cell, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown_key(row));
    const QRectF initiated_cell(inner.left() + kKeyCellWidth, inner.top(), kInitiatedWidth, kRowHeight);
    painter.drawText(initiated_cell, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(shown_initiated(row), Qt::ElideRight, kInitiatedWidth));
  }
}

// The press is always accepted so it does not travel to parents. Only left presses on real rows
// count. Presses on the header give a negative y and are ignored, and y = 80 maps to row
// (80−26)/26 = 2. Ctrl or Shift makes the click a toggle.
void MultipartList::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || showing_placeholder()) return;
  const int y = event->position().toPoint().y() - kHeaderHeight;
  if (y < 0) return;
  const auto row = static_cast<std::size_t>(y / kRowHeight);
  if (row >= uploads_.size()) return;
  focused_row_ = row;
  update();
  const bool toggle = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  if (on_row_click) on_row_click(uploads_[row].upload_id, toggle);
}

void MultipartList::keyPressEvent(QKeyEvent* event) {
  // Space acts only on a focused row that still exists and only while rows are shown; other keys
  // go to QWidget.
  if (event->key() == Qt::Key_Space && focused_row_ && *focused_row_ < uploads_.size() && !showing_placeholder()) {
    event->accept();
    // A keyboard click is a plain one, whatever the modifiers.
    if (on_row_click) on_row_click(uploads_[*focused_row_].upload_id, false);
    return;
  }
  QWidget::keyPressEvent(event);
}

// Tab entry lands on the first row and Backtab entry on the last, so walking backwards enters at
// the bottom. Other reasons keep the earlier row, or start at row 0.
void MultipartList::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (!uploads_.empty()) {
    if (event->reason() == Qt::TabFocusReason) focus_row(0);
    else if (event->reason() == Qt::BacktabFocusReason) focus_row(uploads_.size() - 1);
    else if (!focused_row_) focused_row_ = 0;
  }
  update();
}

void MultipartList::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

// Returning true keeps focus inside the list while Tab or Backtab moves between rows. At the first
// or last row the base class moves focus out of the list.
bool MultipartList::focusNextPrevChild(bool next) {
  // Tab walks the rows before it leaves the list.
  if (hasFocus() && focused_row_ && !showing_placeholder()) {
    const std::size_t row = *focused_row_;
    if (next && row + 1 < uploads_.size()) {
      focus_row(row + 1);
      return true;
    }
    if (!next && row > 0 && row <= uploads_.size()) {
      focus_row(row - 1);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

// The row's centre is made visible with half a row of margin, so the whole row comes into view:
// row 3 gives top 104, centre 117 and margin 13, covering 104 to 130.
void MultipartList::focus_row(std::size_t row) {
  focused_row_ = row;
  if (QScrollArea* scroll = enclosing_scroll_area(this)) {
    const int top = kHeaderHeight + static_cast<int>(row) * kRowHeight;
    scroll->ensureVisible(0, top + kRowHeight / 2, 0, kRowHeight / 2);
  }
  update();
}

// --- MultipartSheet --------------------------------------------------------------

MultipartSheet::MultipartSheet(AppState& state, AppStateBridge& bridge, QWidget* parent)
    : SheetFrame(sheet_element_id(ActiveSheet{ActiveSheet::Multipart{}}), t("multipart_uploads_title"), 12, parent),
      state_(state) {
  QLabel* subtitle = text_label(t("multipart_uploads_subtitle"), 10, colors::muted(), this);
  subtitle->setObjectName(QStringLiteral("mp-subtitle"));
  subtitle->setFixedWidth(kContentWidth);
  column()->addWidget(subtitle);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("mp-scroll"));
  scroll_->setFixedSize(kContentWidth, kScrollHeight);
  scroll_->setFrameShape(QFrame::NoFrame);
  // A resizable widget takes the viewport's width and grows past its height through the list's
  // minimum height, which gives vertical scrolling only.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area refuses focus so Tab goes straight to the list's rows.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->viewport()->setAutoFillBackground(false);
  list_ = new MultipartList(scroll_);
  // Clicks route back into the sheet, which owns the selection and pushes it back down through
  // set_content.
  list_->on_row_click = [this](const std::string& id, bool toggle) { toggle_row(id, toggle); };
  scroll_->setWidget(list_);
  // setWidget turns the background on; the list lies on the card.
  list_->setAutoFillBackground(false);
  column()->addWidget(scroll_);
  // A scroll or a change in range, such as new rows arriving, rechecks whether the end is in view.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { load_more_at_end(); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { load_more_at_end(); });

  count_ = text_label_nowrap("", 11, colors::muted(), this);
  count_->setObjectName(QStringLiteral("mp-count"));
  count_->setFixedWidth(kContentWidth);
  column()->addWidget(count_);

  // Refresh and Abort All go straight to AppState; Abort sends the current selection.
  auto* refresh = new SheetButton("refresh", t("refresh"), false, [this] { state_.load_multipart_uploads(); }, this);
  auto* abort = new SheetButton("abort", t("abort_upload"), false, [this] { abort_selected(); }, this);
  auto* abort_all = new SheetButton("abort-all", t("abort_all"), false, [this] { state_.request_abort_all_uploads(); },
                                    this);
  abort_all->set_text_color(colors::failure());
  auto* close = new SheetButton("close", t("close"), true, [this] { close_sheet_action(state_); }, this);
  column()->addWidget(sheet_footer({refresh, abort, abort_all}, {close}, kContentWidth, this));
  // The footer ends 36 px above the card's bottom edge.
  column()->addSpacing(12);

  // Each AppState change refreshes the list and the count; the call below fills them at
  // construction.
  connect(&bridge, &AppStateBridge::changed, this, [this] { refresh_from_state(); });
  refresh_from_state();
}

// Passes the sheet's selection down with the uploads. The count label is touched only when its
// text differs. The end check follows, so a first page shorter than the viewport keeps loading.
void MultipartSheet::refresh_from_state() {
  list_->set_content(state_.multipart.multipart_uploads, state_.multipart.multipart_loading, selected_);
  const std::size_t count = state_.multipart.multipart_uploads.size();
  const std::string text = count > 0 ? t_args("multipart_uploads_count", {count}) : t("multipart_uploads_empty");
  if (count_->text() != QString::fromStdString(text)) count_->setText(QString::fromStdString(text));
  load_more_at_end();
}

void MultipartSheet::load_more_at_end() {
  // From the list's own height: the scroll range follows it only after the
  // next layout pass.
  const int bottom_shown = scroll_->verticalScrollBar()->value() + scroll_->viewport()->height();
  // Example: scroll value 0 plus a 320 px viewport against a 286 px list (ten rows) is past the
  // end, so the next page is requested.
  if (bottom_shown >= list_->sizeHint().height()) state_.load_more_multipart_uploads();
}

// A plain click replaces the whole selection with this one id. A toggle removes the id when erase
// finds it and inserts it otherwise.
void MultipartSheet::toggle_row(const std::string& upload_id, bool toggle) {
  if (!toggle) {
    selected_ = {upload_id};
  } else if (!selected_.erase(upload_id)) {
    selected_.insert(upload_id);
  }
  refresh_from_state();
}

void MultipartSheet::abort_selected() {
  // Copies the unordered selection into an ordered std::set for AppState; an empty selection is
  // passed as is.
  state_.abort_selected_uploads(std::set<std::string>(selected_.begin(), selected_.end()));
}

}  // namespace ostrel
