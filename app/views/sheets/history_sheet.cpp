#include "app/views/sheets/history_sheet.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/l10n/l10n.h"
#include "app/l10n/time_text.h"
#include "app/state/app_state.h"
#include "app/views/app_state_bridge.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "app/views/sheets/account_sheets.h"
#include "app/views/sheets/pressable.h"
#include "app/views/view_helpers.h"
#include "assets/app_icon.h"
#include "core/common/size_text.h"

namespace ostrel {

using namespace colors;

namespace {

constexpr int kRowWidth = 660;
// More than the list shows at once, then a batch per frame.
constexpr std::size_t kFirstRows = 12;
constexpr std::size_t kRowsPerFrame = 24;

// The two status icons, drawn once for all rows.
struct StatusIcons {
  explicit StatusIcons(qreal ratio)
      : ok(app_icon(AppIcon::CircleCheck, 14, hsla(134.91, 0.6364, 0.5039))),
        failed(app_icon(AppIcon::CircleX, 14, failure())),
        ok_pixmap(ok.pixmap(ratio)),
        failed_pixmap(failed.pixmap(ratio)) {}
  SizedIcon ok;
  SizedIcon failed;
  QPixmap ok_pixmap;
  QPixmap failed_pixmap;
};

QWidget* history_row(const OperationHistoryEntry& entry, const StatusIcons& icons, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setFixedWidth(kRowWidth);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);

  auto* status = new QLabel(row);
  status->setObjectName(QString::fromLatin1(entry.succeeded ? "status-ok" : "status-failed"));
  status->setPixmap(entry.succeeded ? icons.ok_pixmap : icons.failed_pixmap);
  status->setFixedSize((entry.succeeded ? icons.ok : icons.failed).icon_size());
  layout->addWidget(status);

  auto* info = new QWidget(row);
  auto* column = new QVBoxLayout(info);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  QLabel* title = text_label_nowrap(entry.action + " · " + entry.bucket_name, 12, foreground(), info);
  title->setObjectName(QStringLiteral("title"));
  QLabel* details = text_label_nowrap(history_details(entry), 11, muted(), info);
  details->setObjectName(QStringLiteral("details"));
  column->addWidget(title);
  column->addWidget(details);
  info->setMinimumWidth(0);
  info->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(info, 1);

  QLabel* date = text_label_nowrap(format_date_time(entry.date), 10, muted(), row);
  date->setObjectName(QStringLiteral("date"));
  date->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  date->setMinimumWidth(date->sizeHint().width());
  layout->addWidget(date);
  return row;
}

}  // namespace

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
  auto* list = new QWidget(scroll);
  list_ = list;
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(6);
  rows_->addStretch(1);
  scroll->setWidget(list);
  // The rows keep their width beside the scroll bar, not under it.
  scroll->setMinimumWidth(kRowWidth + scroll->verticalScrollBar()->sizeHint().width());
  column()->addWidget(scroll, 1);

  connect(&context.bridge, &AppStateBridge::changed, this, &HistorySheet::refresh);
  refresh();
}

void HistorySheet::refresh() {
  const std::vector<OperationHistoryEntry>& history = context_.state.config.history;
  if (built_ && history == shown_) return;
  built_ = true;
  shown_ = history;
  // Everything but the closing stretch goes.
  while (rows_->count() > 1) {
    QLayoutItem* item = rows_->takeAt(0);
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  built_rows_ = 0;
  add_rows(kFirstRows);
}

void HistorySheet::add_rows(std::size_t count) {
  next_rows_ = TaskHandle();
  const std::size_t end = std::min(shown_.size(), built_rows_ + count);
  if (built_rows_ >= end) return;
  const StatusIcons icons(list_->devicePixelRatioF());
  for (; built_rows_ < end; ++built_rows_) {
    QWidget* row = history_row(shown_[built_rows_], icons, list_);
    row->setObjectName(QString::fromStdString(combined_id("entry", std::to_string(built_rows_))));
    rows_->insertWidget(static_cast<int>(built_rows_), row);
  }
  // A rebuild before that frame drops this request and makes its own.
  if (built_rows_ < shown_.size())
    next_rows_ = context_.clock.next_frame(lifetime_.token(), [this] { add_rows(kRowsPerFrame); });
}

void HistorySheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    close_sheet_action(context_.state);
    return;
  }
  SheetFrame::keyPressEvent(event);
}

}  // namespace ostrel
