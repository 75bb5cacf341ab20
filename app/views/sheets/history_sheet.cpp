/*
 * Shows the stored operation history as a read-only list in a sheet. HistorySheet puts a title and
 * an OK button above a scroll area that holds one HistoryList, and calls refresh whenever the
 * state bridge reports a change. HistoryList keeps the entries, sets its minimum height to fit
 * them all, and paints only the rows that cross the dirty rectangle. Row texts, row height, icon
 * width and status pixmaps are each computed on first use and cached in mutable members. A font
 * change clears the cached row height, and a new history clears the cached texts.
 */
#include "app/views/sheets/history_sheet.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "app/l10n/l10n.h"
#include "app/l10n/time_text.h"
#include "app/state/app_state.h"
#include "app/views/app_state_bridge.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "app/views/sheets/account_sheets.h"
#include "app/views/sheets/pressable.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"
#include "assets/app_icon.h"
#include "core/common/size_text.h"

namespace ostrel {

using namespace colors;

namespace {

// The status icon's size, the space after it and before the date, the gap
// between the title and the details.
constexpr int kIconSize = 14;
constexpr int kSpacing = 12;
constexpr int kLineGap = 2;

}  // namespace

// Example: detail "a.txt" with 2,000,000 bytes over 4 s gives the size and then an average speed
// of 500,000 bytes per second. The 0.01 s floor keeps the division away from zero and near-zero
// durations.
std::string history_details(const OperationHistoryEntry& entry) {
  std::string line = entry.detail;
  if (entry.bytes && *entry.bytes > 0) {
    line += "  ·  " + format_size(*entry.bytes);
    if (entry.duration && *entry.duration > 0.01) {
      const double speed = static_cast<double>(*entry.bytes) / *entry.duration;
      line += "  ·  " + t_args("history_avg_speed", {format_speed(speed)});
    }
  }
  return line;
}

HistoryList::HistoryList(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("history-list")); }

QFont HistoryList::title_font() const { return pixel_font(font(), 12); }
QFont HistoryList::details_font() const { return pixel_font(font(), 11); }
QFont HistoryList::date_font() const { return pixel_font(font(), 10); }

void HistoryList::set_entries(const std::vector<OperationHistoryEntry>& entries) {
  // The first call always goes through, even with an empty history, so changes_ becomes 1 the
  // first time entries are set.
  if (entries == entries_ && changes_ > 0) return;
  entries_ = entries;
  // Cached texts are indexed by row, so they are cleared whenever the entries change.
  texts_.assign(entries_.size(), std::nullopt);
  ++changes_;
  // The minimum height matches the content so the scroll area scrolls the whole list. Example: 3
  // rows of height 30 give 3·30 + 2·6 = 102.
  if (minimumHeight() != content_height()) {
    setMinimumHeight(content_height());
    updateGeometry();
  }
  update();
}

int HistoryList::icon_width() const {
  // A width of zero means it has not been measured yet. It is measured once from the check icon at
  // kIconSize.
  if (icon_width_ == 0) icon_width_ = app_icon(AppIcon::CircleCheck, kIconSize, Qt::white).icon_size().width();
  return icon_width_;
}

int HistoryList::row_height() const {
  if (row_height_ == 0) {
    // A row is as tall as the tallest of three things: the two text lines with their gap, the
    // icon, and the date line.
    const int lines = QFontMetrics(title_font()).height() + kLineGap + QFontMetrics(details_font()).height();
    row_height_ = std::max({lines, icon_width(), QFontMetrics(date_font()).height()});
  }
  return row_height_;
}

void HistoryList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // Zeroing the cached height makes content_height remeasure with the new font.
    row_height_ = 0;
    setMinimumHeight(content_height());
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

int HistoryList::content_height() const {
  const int rows = static_cast<int>(entries_.size());
  // Gaps fall only between rows, so n rows have n−1 gaps.
  return rows == 0 ? 0 : rows * row_height() + (rows - 1) * kRowGap;
}

QSize HistoryList::sizeHint() const { return {kRowWidth, content_height()}; }

QRect HistoryList::row_rect(std::size_t row) const {
  if (row >= entries_.size()) return {};
  return {0, static_cast<int>(row) * (row_height() + kRowGap), kRowWidth, row_height()};
}

HistoryList::RowTexts HistoryList::row_texts(std::size_t row) const {
  // texts() does no bounds check, so this guard returns empty texts past the end.
  return row < entries_.size() ? texts(row) : RowTexts{};
}

const HistoryList::RowTexts& HistoryList::texts(std::size_t row) const {
  // texts_ has one slot per entry, sized in set_entries. A slot is filled the first time that row
  // is needed.
  std::optional<RowTexts>& made = texts_[row];
  if (!made) {
    const OperationHistoryEntry& entry = entries_[row];
    made = RowTexts{QString::fromStdString(entry.action + " \u00b7 " + entry.bucket_name),
                    QString::fromStdString(history_details(entry)),
                    QString::fromStdString(format_date_time(entry.date)), entry.succeeded};
  }
  return *made;
}

const QPixmap& HistoryList::status_pixmap(bool succeeded, qreal ratio) const {
  // The pixmaps are rebuilt only when the device pixel ratio changes. Since the stored ratio
  // starts at 0, the first call always builds them.
  if (ratio != icons_ratio_) {
    icons_ratio_ = ratio;
    ok_icon_ = app_icon(AppIcon::CircleCheck, kIconSize, hsla(134.91, 0.6364, 0.5039)).pixmap(ratio);
    failed_icon_ = app_icon(AppIcon::CircleX, kIconSize, failure()).pixmap(ratio);
  }
  return succeeded ? ok_icon_ : failed_icon_;
}

void HistoryList::paintEvent(QPaintEvent* event) {
  if (entries_.empty()) return;
  QPainter painter(this);
  const int height = row_height();
  const int stride = height + kRowGap;
  const QRect dirty = event->rect();
  // The first row to paint is the one the dirty top falls in. Example: top 100 with stride 36
  // gives row 2. The loop stops at the first row whose top lies below the dirty bottom.
  const std::size_t first = static_cast<std::size_t>(std::max(0, dirty.top() / stride));
  const QFont title_font = this->title_font(), details_font = this->details_font(), date_font = this->date_font();
  const QFontMetrics title_metrics(title_font), details_metrics(details_font);
  for (std::size_t row = first; row < entries_.size(); ++row) {
    const int top = static_cast<int>(row) * stride;
    if (top > dirty.bottom()) break;
    const RowTexts& shown = texts(row);
    const QPixmap& icon = status_pixmap(shown.succeeded, devicePixelRatioF());
    const QSizeF icon_box = icon.deviceIndependentSize();
    painter.drawPixmap(QPointF(0, top + (height - icon_box.height()) / 2), icon);
    // The date keeps its whole width; the information column has the rest.
    const int date_width = text_width(date_font, shown.date);
    const int info_left = icon_width() + kSpacing;
    // Clamped at 0 so a very wide date leaves the text column empty instead of negative.
    const int info_width = std::max(0, kRowWidth - info_left - kSpacing - date_width);
    const int lines = title_metrics.height() + kLineGap + details_metrics.height();
    // Centres the two text lines vertically within the row's height.
    const int lines_top = top + (height - lines) / 2;
    painter.setFont(title_font);
    painter.setPen(foreground());
    painter.drawText(QRect(info_left, lines_top, info_width, title_metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     title_metrics.elidedText(shown.title, Qt::ElideRight, info_width));
    painter.setFont(details_font);
    painter.setPen(muted());
    painter.drawText(QRect(info_left, lines_top + title_metrics.height() + kLineGap, info_width,
                           details_metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     details_metrics.elidedText(shown.details, Qt::ElideRight, info_width));
    painter.setFont(date_font);
    // The box ends at the right edge and is exactly as wide as the date, so the date sits flush
    // right.
    painter.drawText(QRect(kRowWidth - date_width, top, date_width, height),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown.date);
  }
}

HistorySheet::HistorySheet(const ViewContext& context, QWidget* parent)
    : SheetFrame("sheet-history", std::string(), 16, parent), context_(context) {
  setFixedSize(720, 460);
  auto* header = new QWidget(this);
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(0, 0, 0, 0);
  header_row->addWidget(section_title(t("history"), header));
  header_row->addStretch(1);
  header_row->addWidget(new SheetButton("ok", "OK", true, [&state = context.state] { close_sheet_action(state); },
                                        header));
  column()->addWidget(header);

  auto* scroll = sheet_scroll_area("history-scroll", this);
  list_ = new HistoryList(scroll);
  scroll->setWidget(list_);
  // The rows keep their width beside the scroll bar, not under it.
  scroll->setMinimumWidth(HistoryList::kRowWidth + scroll->verticalScrollBar()->sizeHint().width());
  column()->addWidget(scroll, 1);

  // This fires on every state change; set_entries skips the repaint when the history is unchanged.
  connect(&context.bridge, &AppStateBridge::changed, this, &HistorySheet::refresh);
  refresh();
}

void HistorySheet::refresh() { list_->set_entries(context_.state.config.history); }

void HistorySheet::keyPressEvent(QKeyEvent* event) {
  // Return and Enter close the sheet, like OK. Every other key goes to SheetFrame.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    close_sheet_action(context_.state);
    return;
  }
  SheetFrame::keyPressEvent(event);
}

}  // namespace ostrel
