/*
 * Builds the bucket browser pane: a draggable strip, a header with title, usage and an animated
 * search box, a painted column header, the row list with its empty-state and listing-failure
 * overlays, and a footer. BrowserView listens to the state bridge and on each notify rebuilds
 * rows, header and empty state, then repaints only what changed. BrowserModel holds the rows
 * behind a shared pointer that is copied before mutation when shared, and signals resets, inserts
 * or removals so the list keeps its scroll and layout. BrowserList and RowDelegate hand keys,
 * presses, tooltips, scrolling and painting back to the view. Scrolling near the end asks for the
 * next page, and dropped local files become uploads.
 */
#include "app/views/browser/browser_view.h"

#include "app/views/browser/browser_footer.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/l10n/l10n.h"
#include "app/views/app_state_bridge.h"
#include "app/views/browser/browser_paint.h"
#include "app/views/style.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"
#include "app/views/widgets/window_drag_strip.h"
#include "assets/app_icon.h"
#include "core/common/size_text.h"

namespace ostrel {

namespace {

// Fixed pixel heights of the bands stacked above the list.
constexpr int kDragStripHeight = 52;
constexpr int kHeaderHeight = 72;
constexpr int kColumnHeaderHeight = 28;
constexpr int kListTopPadding = 6;
// Width of the search box when collapsed and when expanded; the animation runs between the two
// over kSearchSeconds.
constexpr int kSearchNarrow = 110;
constexpr int kSearchWide = 220;
constexpr double kSearchSeconds = 0.13;
// The next page is asked for while this many rows or fewer lie below the
// last visible one.
constexpr int kPageAhead = 120;
// Widest the listing-failure notice may grow, in pixels.
constexpr int kFailureWidth = 420;

// Identity of a row. It is first matched on the variant alternative, so each accessor below is
// non-null on both sides. Parent rows are equal by kind alone, job rows by job id, folder rows by
// folder string and object rows by key.
bool same_row_id(const BrowserRow& a, const BrowserRow& b) {
  if (a.value.index() != b.value.index()) return false;
  if (a.is_parent()) return true;
  if (const TransferJob* j = a.job()) return j->id == b.job()->id;
  if (const std::string* f = a.folder()) return *f == *b.folder();
  return a.object()->key == b.object()->key;
}

// What of a job the rows are built from, apart from its progress: a change
// of progress alone leaves every row where it is.
bool same_but_progress(const TransferJob& a, const TransferJob& b) {
  // Every field but progress. If this holds position by position, rebuild_rows takes its cheapest
  // path and only renews the jobs.
  return a.id == b.id && a.kind == b.kind && a.status == b.status && a.title == b.title &&
         a.is_folder == b.is_folder && a.bucket_id == b.bucket_id && a.spec == b.spec &&
         a.created_at == b.created_at && a.finished_date == b.finished_date && a.final_key == b.final_key &&
         a.result_modified == b.result_modified;
}

// What of a job its row shows; progress notifies change only some of it.
bool same_for_rows(const TransferJob& a, const TransferJob& b) {
  return same_but_progress(a, b) && a.progress == b.progress;
}

// Two rows of the same id that paint alike.
bool same_look(const BrowserRow& a, const BrowserRow& b) {
  // Only meaningful for two rows that already share an id. A job row looks the same if it points
  // at the same job or one with equal row fields. An object row looks the same only if the whole
  // entry is equal. Parent and folder rows never change look once their ids match.
  if (const TransferJob* j = a.job()) return j == b.job() || same_for_rows(*j, *b.job());
  if (const ObjectEntry* o = a.object()) return *o == *b.object();
  return true;
}

// Rounded translucent frame behind the search icon and line edit. The view sets and animates its
// width.
class SearchBox final : public QWidget {
 public:
  explicit SearchBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("search-box"));
    setFixedHeight(28);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(hsla(0, 0, 1, 0.10), 1));
    painter.setBrush(hsla(0, 0, 0, 0.17));
    // The half-pixel inset puts the 1 px stroke on pixel centres, so antialiasing does not blur it
    // across two pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
};

// Holds a reference to the view's table width, so each paint uses the current width without being
// told. The view owns the referenced float and outlives this child widget.
class ColumnHeader final : public QWidget {
 public:
  ColumnHeader(const float& table_width, QWidget* parent) : QWidget(parent), table_width_(table_width) {
    setObjectName(QStringLiteral("column-header"));
    setFixedHeight(kColumnHeaderHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFont font = pixel_font(this->font(), 11, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(colors::foreground());
    // Column positions come from the same width the rows use, which keeps the titles over their
    // columns.
    const ColumnWidths columns = column_widths(table_width_);
    const double top = 1;
    const double h = height() - top;
    const double x = 16;
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    const QFontMetricsF metrics(font);
    auto cell = [&](double left, double width, const char* key) {
      const QString text = metrics.elidedText(QString::fromStdString(t(key)), Qt::ElideRight, width);
      // The text is centred in the band below the 1 px top offset. For example, with a 14 px line
      // height it starts at 1 + (28 - 1 - 14) / 2 = 7.5.
      painter.drawText(QRectF(left, top + (kColumnHeaderHeight - 1 - metrics.height()) / 2, width, h), flags, text);
    };
    // Columns start after the 16 px left margin, are separated by 17 px gaps, and are nudged in by
    // small insets to line up with the row text.
    cell(x + 1.5, columns.name - 1.5, "name");
    cell(x + columns.name + 17 + 2.5, columns.size - 2.5, "size");
    cell(x + columns.name + 17 + columns.size + 17 + 2.5, columns.modified - 2.5, "modified");
  }

 private:
  const float& table_width_;
};

// The list's own area: places the list and the empty-state text, reports
// its width, and takes presses on its top padding as presses on the empty
// table.
class TableArea final : public QWidget {
 public:
  TableArea(BrowserView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("table-area"));
    setContextMenuPolicy(Qt::PreventContextMenu);
  }
  // Set by the view after construction; resizeEvent skips any that are still null.
  QWidget* list = nullptr;
  QWidget* overlay = nullptr;
  QWidget* failure = nullptr;

  // The failure notice, centred and only as large as it needs to be, so
  // that rows beside it still take their clicks.
  void place_failure() {
    if (!failure) return;
    // Leaves 20 px each side and caps the width at kFailureWidth. A 300 px area gives 260, and a
    // 600 px area gives 420.
    const int w = std::clamp(width() - 40, 0, kFailureWidth);
    // Takes the height the wrapped labels need at that width, falling back to the size hint. It is
    // never taller than the area.
    const int h = std::min(failure->heightForWidth(w) > 0 ? failure->heightForWidth(w) : failure->sizeHint().height(),
                           height());
    failure->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The list sits below the top padding, so presses in that strip reach this widget instead of a
    // row.
    if (list) list->setGeometry(0, kListTopPadding, width(), std::max(height() - kListTopPadding, 0));
    if (overlay) overlay->setGeometry(rect());
    place_failure();
    // Every resize reports the width. The view ignores changes of half a pixel or less.
    view_.on_table_width(static_cast<float>(width()));
  }
  // A left press here counts as a click on empty space. A right press focuses the list first, then
  // opens the menu for no row.
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() == Qt::LeftButton) view_.on_background_click();
    if (event->button() == Qt::RightButton) {
      view_.list()->setFocus(Qt::MouseFocusReason);
      view_.show_context_menu(std::nullopt, event->globalPosition().toPoint());
    }
  }

 private:
  BrowserView& view_;
};

class RowDelegate final : public QStyledItemDelegate {
 public:
  RowDelegate(const BrowserView& view, QObject* parent) : QStyledItemDelegate(parent), view_(view) {}
  // All drawing is done by the view from its own rows. Saving and restoring keeps one row's
  // painter changes from leaking into the next.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    view_.paint_row(*painter, option.rect, static_cast<std::size_t>(index.row()));
    painter->restore();
  }
  // Each row has the same fixed height. This matches the list's uniform item sizes, so layout
  // never measures rows one by one.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), BrowserView::kRowHeight};
  }

 private:
  const BrowserView& view_;
};

}  // namespace

// --- model --------------------------------------------------------------------

BrowserModel::BrowserModel(QObject* parent)
    : QAbstractListModel(parent), rows_(std::make_shared<BrowserRows>()) {}

int BrowserModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_->size());
}

QModelIndex BrowserModel::index(int row, int column, const QModelIndex& parent) const {
  // Anything outside the single column or the row range yields an invalid index.
  if (parent.isValid() || column != 0 || row < 0 || static_cast<std::size_t>(row) >= rows_->size()) return {};
  return createIndex(row, column);
}

QVariant BrowserModel::data(const QModelIndex&, int) const {
  // The delegate paints from the rows themselves.
  return {};
}

// Compares the first count rows of the old and new lists and returns the maximal half-open runs
// whose look differs. For example, if rows 1, 2 and 4 differ, the result is {(1,3),(4,5)}. Both
// lists must hold at least count rows with matching ids there.
BrowserModel::Ranges BrowserModel::changed_rows(const BrowserRows& old_rows, std::size_t count) const {
  const BrowserRows& now = *rows_;
  Ranges ranges;
  std::size_t i = 0;
  while (i < count) {
    if (same_look(old_rows[i], now[i])) {
      ++i;
      continue;
    }
    const std::size_t from = i;
    while (i < count && !same_look(old_rows[i], now[i])) ++i;
    ranges.emplace_back(from, i);
  }
  return ranges;
}

// Keeps the model incremental when the new rows start with every old row, by id and in place. Then
// only the tail is inserted, and changed receives the look changes among the old rows. Anything
// else is a full reset. For example, 3 old rows and 5 new rows with the same first 3 give an
// insert of rows 3–4 (Appended). 3 rows with the same ids give Data, and 0 to 0 gives None.
BrowserModel::Change BrowserModel::set_rows(BrowserRows rows, Ranges& changed) {
  // The old rows stay alive until their changes are known.
  const std::shared_ptr<BrowserRows> old = rows_;
  const std::size_t old_size = old->size();
  const std::size_t common = std::min(old_size, rows.size());
  // A shorter list can never keep every old row in place, so it always resets.
  bool same_start = rows.size() >= old_size;
  for (std::size_t i = 0; i < common && same_start; ++i) same_start = same_row_id((*old)[i], rows[i]);

  auto next = std::make_shared<BrowserRows>(std::move(rows));
  if (!same_start) {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
    return Change::Reset;
  }
  const bool grew = next->size() > old_size;
  if (grew) beginInsertRows(QModelIndex(), static_cast<int>(old_size), static_cast<int>(next->size()) - 1);
  rows_ = std::move(next);
  if (grew) endInsertRows();
  // Runs after the swap, so changed_rows compares the kept old rows with the rows now in the
  // model.
  changed = changed_rows(*old, old_size);
  if (grew) return Change::Appended;
  return old_size == 0 ? Change::None : Change::Data;
}

// Gives each pending-upload row whose job appears in jobs a fresh copy of that job, matched by id,
// and reports each such row as a one-row range. Other job rows are left as they are.
BrowserModel::Ranges BrowserModel::renew_jobs(std::span<const TransferJob> jobs) {
  Ranges changed;
  if (jobs.empty()) return changed;
  // Copy-on-write: when another holder shares the rows, they are copied first so that holder's
  // snapshot stays unchanged.
  if (rows_.use_count() > 1) rows_ = std::make_shared<BrowserRows>(*rows_);
  BrowserRows& rows = *rows_;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* pending = std::get_if<BrowserRow::PendingUpload>(&rows[i].value);
    if (!pending) continue;
    // A linear search per pending row, so the cost grows with rows times jobs.
    const auto now = std::find_if(jobs.begin(), jobs.end(), [&](const TransferJob& j) { return j.id == pending->job->id; });
    if (now == jobs.end()) continue;
    pending->job = std::make_shared<const TransferJob>(*now);
    changed.emplace_back(i, i + 1);
  }
  return changed;
}

// Each edit replaces edit.erase rows at edit.at with edit.insert. Rows matching by id at the front
// and back are kept and renewed in place, and only look changes are reported. Edits are applied in
// order, each against the rows as the previous edit left them.
void BrowserModel::apply(std::vector<RowEdit> edits, Ranges& changed) {
  if (rows_.use_count() > 1) rows_ = std::make_shared<BrowserRows>(*rows_);
  BrowserRows& rows = *rows_;
  for (RowEdit& edit : edits) {
    std::vector<BrowserRow>& next = edit.insert;
    std::size_t front = 0;
    while (front < edit.erase && front < next.size() && same_row_id(rows[edit.at + front], next[front])) ++front;
    std::size_t back = 0;
    // The bounds leave out the rows already matched at the front, so front and back never claim
    // the same row.
    while (back < edit.erase - front && back < next.size() - front &&
           same_row_id(rows[edit.at + edit.erase - 1 - back], next[next.size() - 1 - back]))
      ++back;
    // Replaces a kept row and reports it at shown_at, the index it will have once the middle has
    // changed, but only if its look differs.
    auto renew = [&](std::size_t at, BrowserRow& row, std::size_t shown_at) {
      if (!same_look(rows[at], row)) changed.emplace_back(shown_at, shown_at + 1);
      rows[at] = std::move(row);
    };
    // Worked example: at=2, erase=4, four new rows with matching first and last ids give front=1,
    // back=1, removed=2, added=2 and overlap=2. Rows 3 and 4 are replaced in place and nothing is
    // inserted or removed.
    const std::size_t removed = edit.erase - front - back;
    const std::size_t added = next.size() - front - back;
    for (std::size_t i = 0; i < front; ++i) renew(edit.at + i, next[i], edit.at + i);
    // The rows kept at the end, where they stand once the middle has changed.
    for (std::size_t i = 0; i < back; ++i) {
      const std::size_t at = edit.at + edit.erase - back + i;
      // Back rows are renewed before the middle shrinks or grows, so their reported index is
      // shifted by added - removed. For example, the old row 5 with removed 2 and added 1 is
      // reported at 4.
      renew(at, next[next.size() - back + i], at - removed + added);
    }
    // As many rows of the middle as stay in number take the new ones in
    // place; the rest go or come, which moves the rows after them once.
    const std::size_t middle = edit.at + front;
    const std::size_t overlap = std::min(removed, added);
    for (std::size_t i = 0; i < overlap; ++i) {
      rows[middle + i] = std::move(next[front + i]);
      // Rows replaced in the middle are always reported, whatever their look, since a different
      // row now stands there.
      changed.emplace_back(middle + i, middle + i + 1);
    }
    if (removed > overlap) {
      // Surplus old rows go in one removal, surplus new ones come in one insertion. Each announces
      // the exact range to the list before the rows change.
      beginRemoveRows(QModelIndex(), static_cast<int>(middle + overlap), static_cast<int>(middle + removed) - 1);
      rows.erase(middle + overlap, removed - overlap);
      endRemoveRows();
    }
    if (added > overlap) {
      beginInsertRows(QModelIndex(), static_cast<int>(middle + overlap), static_cast<int>(middle + added) - 1);
      rows.insert(middle + overlap, std::span<BrowserRow>(next).subspan(front + overlap, added - overlap));
      endInsertRows();
    }
  }
}

void BrowserModel::append_rows(std::vector<BrowserRow> rows) {
  // No rows means no signal, since an insert range ending before it starts would be invalid.
  if (rows.empty()) return;
  const auto first = static_cast<int>(rows_->size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
  // The copy-on-write happens inside the insert bracket, after the list has been told the new
  // range.
  if (rows_.use_count() > 1) rows_ = std::make_shared<BrowserRows>(*rows_);
  rows_->append_moved(rows);
  endInsertRows();
}

// --- list ---------------------------------------------------------------------

BrowserList::BrowserList(BrowserView& view, QWidget* parent) : QListView(parent), view_(view) {
  // Selection, editing, dragging and context menus are all done by the view, so the list itself
  // only lays out, scrolls and forwards input. Per-pixel scrolling and a transparent background
  // let the painted rows show the pane behind.
  setObjectName(QStringLiteral("objects"));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setContextMenuPolicy(Qt::PreventContextMenu);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

void BrowserList::keyPressEvent(QKeyEvent* event) {
  // Keys the view does not use are ignored, so they travel on to the parent widgets.
  if (view_.on_key_down(event))
    event->accept();
  else
    event->ignore();
}

// Shared by single and double presses, with clicks set to 1 or 2.
void BrowserList::press(QMouseEvent* event, int clicks) {
  event->accept();
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  if (event->button() == Qt::LeftButton) {
    const std::string button = view_.button_at(pos);
    // A left press on a row's retry or dismiss button is only remembered here; the action waits
    // for the release.
    if (!button.empty()) {
      // The row's own button: neither selects nor clicks the row.
      pressed_button_ = button;
      return;
    }
    // Left presses in the empty space below the rows count as background clicks, the same as
    // presses on the table area.
    if (index.isValid())
      view_.on_row_click(static_cast<std::size_t>(index.row()), clicks, event->modifiers());
    else
      view_.on_background_click();
  } else if (event->button() == Qt::RightButton) {
    // Focus is taken before the menu opens, so the menu's actions go to this list.
    setFocus(Qt::MouseFocusReason);
    std::optional<std::size_t> row;
    if (index.isValid()) row = static_cast<std::size_t>(index.row());
    view_.show_context_menu(row, event->globalPosition().toPoint());
  }
}

void BrowserList::mousePressEvent(QMouseEvent* event) { press(event, 1); }
void BrowserList::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }
void BrowserList::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// A remembered button runs only if the left release lands on the same button, which lets a press
// be cancelled by moving away.
void BrowserList::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || pressed_button_.empty()) return;
  const std::string pressed = std::move(pressed_button_);
  // Clears the moved-from string so a later release without a press finds nothing to run.
  pressed_button_.clear();
  if (view_.button_at(event->position().toPoint()) == pressed) view_.run_row_button(pressed);
}

// Retry and dismiss buttons get their own tooltips. Returning true consumes every tooltip event,
// so no other tooltip shows over the rows.
bool BrowserList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const std::string button = view_.button_at(help->pos());
    if (button.starts_with("retry-"))
      QToolTip::showText(help->globalPos(), QString::fromStdString(t("retry")), viewport());
    else if (button.starts_with("dismiss-"))
      QToolTip::showText(help->globalPos(), QString::fromStdString(t("cancel")), viewport());
    else
      QToolTip::hideText();
    return true;
  }
  return QListView::viewportEvent(event);
}

// The inline rename editor is moved with the rows, and scrolling near the end may ask for the next
// page.
void BrowserList::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  view_.place_rename_input();
  view_.check_next_page();
}

void BrowserList::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  view_.place_rename_input();
  view_.check_next_page();
}

void BrowserList::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  // Selected rows paint differently while the view holds focus, so a focus change repaints the
  // visible rows.
  viewport()->update();
}

void BrowserList::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  viewport()->update();
}

// --- view ---------------------------------------------------------------------

BrowserView::BrowserView(const ViewContext& context, QWidget* parent)
    : QWidget(parent), context_(context), state_(context.state) {
  setObjectName(QStringLiteral("browser"));
  setAcceptDrops(true);
  setAttribute(Qt::WA_StyledBackground, false);

  // Top to bottom: drag strip, header, column header, the table area taking all spare height, and
  // the footer.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The strip under the toolbar: the window's title-bar area.
  auto* drag_strip = new WindowDragStrip(context.window, this);
  drag_strip->setObjectName(QStringLiteral("browser-drag-strip"));
  drag_strip->setFixedHeight(kDragStripHeight);
  column->addWidget(drag_strip);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("browser-header"));
  header->setFixedHeight(kHeaderHeight);
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(20, 0, 20, 0);
  header_row->setSpacing(0);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(4);
  titles->setContentsMargins(0, 0, 0, 0);
  titles->addStretch(1);
  title_ = text_label_nowrap("", 18, colors::foreground(), header);
  title_->setObjectName(QStringLiteral("browser-title"));
  usage_ = text_label_nowrap("", 12, colors::muted(), header);
  usage_->setObjectName(QStringLiteral("browser-usage"));
  titles->addWidget(title_);
  titles->addWidget(usage_);
  titles->addStretch(1);
  header_row->addLayout(titles, 1);
  header_row->addSpacing(16);

  search_box_ = new SearchBox(header);
  search_box_->setFixedWidth(kSearchNarrow);
  auto* search_row = new QHBoxLayout(search_box_);
  search_row->setContentsMargins(7, 0, 4, 0);
  search_row->setSpacing(3);
  auto* search_icon = new QLabel(search_box_);
  const SizedIcon icon = app_icon(AppIcon::Search, 13.5f, colors::muted());
  search_icon->setPixmap(icon.pixmap(devicePixelRatioF()));
  search_icon->setFixedSize(icon.icon_size());
  search_row->addWidget(search_icon);
  search_ = new QLineEdit(search_box_);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(QString::fromStdString(t("search")));
  search_->setFrame(false);
  search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
  search_->setFont(pixel_font(search_->font(), 13));
  // The view filters the search field's events.
  search_->installEventFilter(this);
  search_row->addWidget(search_, 1);
  header_row->addWidget(search_box_, 0, Qt::AlignVCenter);
  column->addWidget(header);

  // Gets a reference to table_width_, so the header always paints with the width the rows use.
  column_header_ = new ColumnHeader(table_width_, this);
  column->addWidget(column_header_);

  auto* area = new TableArea(*this, this);
  table_area_ = area;
  model_ = new BrowserModel(this);
  list_ = new BrowserList(*this, area);
  list_->setModel(model_);
  // The delegate is parented to the list and keeps a reference back to this view for painting.
  list_->setItemDelegate(new RowDelegate(*this, list_));
  empty_ = new QLabel(area);
  empty_->setObjectName(QStringLiteral("empty-state"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setContentsMargins(20, 0, 20, 0);
  // The empty-state text ignores the mouse, so presses fall through to the list and table area
  // beneath.
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  empty_->setFont(pixel_font(empty_->font(), 13));
  QPalette empty_palette = empty_->palette();
  empty_palette.setColor(QPalette::WindowText, colors::muted());
  empty_->setPalette(empty_palette);
  failure_ = new QWidget(area);
  failure_->setObjectName(QStringLiteral("listing-failed"));
  auto* failure_column = new QVBoxLayout(failure_);
  failure_column->setContentsMargins(0, 0, 0, 0);
  failure_column->setSpacing(8);
  QLabel* failure_title = text_label(t("listing_failed"), 13, colors::foreground(), failure_);
  failure_title->setObjectName(QStringLiteral("listing-failed-title"));
  failure_title->setAlignment(Qt::AlignCenter);
  failure_error_ = text_label("", 12, colors::muted(), failure_);
  failure_error_->setObjectName(QStringLiteral("listing-failed-error"));
  failure_error_->setAlignment(Qt::AlignCenter);
  // The listing error is shown as plain text, so markup in an error message is not interpreted.
  failure_error_->setTextFormat(Qt::PlainText);
  failure_error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* retry = new QPushButton(QString::fromStdString(t("retry")), failure_);
  retry->setObjectName(QStringLiteral("listing-retry"));
  retry->setAutoDefault(false);
  // Retry loads the current prefix again. The argument is a copy, not a reference into the state
  // it is loading.
  connect(retry, &QPushButton::clicked, this, [this] { state_.load_prefix(std::string(state_.prefix)); });
  failure_column->addWidget(failure_title);
  failure_column->addWidget(failure_error_);
  failure_column->addWidget(retry, 0, Qt::AlignHCenter);
  failure_->hide();
  area->list = list_;
  area->overlay = empty_;
  area->failure = failure_;
  column->addWidget(area, 1);

  // Status dot, crumbs and overall progress.
  column->addWidget(new BrowserFooter(context, this));

  // textEdited fires only for the user's edits, not for setText, so update_header writing the
  // filter back does not feed another filter change.
  connect(search_, &QLineEdit::textEdited, this,
          [this](const QString& text) { state_.filter_changed(text.toStdString()); });
  connect(&context.bridge, &AppStateBridge::changed, this, &BrowserView::on_changed);
  // Focus entering or leaving the view changes the active look of the selected rows.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    const auto inside = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
    if (inside(old) || inside(now)) repaint_changed_looks();
  });
  // "Just now" and "5 min ago" age without a notify: the rows are drawn
  // again each minute, when the texts can have moved on.
  time_tick_ = context_.executor.every(std::chrono::minutes(1), std::chrono::minutes(1), lifetime_.token(),
                                      [this] { list_->viewport()->update(); });

  // The same sync as on_changed, without the page check.
  rebuild_rows();
  update_header();
  update_empty_state();
  repaint_changed_looks();
}

// Ending the lifetime first stops the minute tick, animation frames and posted page requests from
// reaching a view being destroyed.
BrowserView::~BrowserView() { lifetime_.end(); }

// Rows come first because the empty state reads them. The page check runs last, against the new
// row count.
void BrowserView::on_changed() {
  rebuild_rows();
  update_header();
  update_empty_state();
  repaint_changed_looks();
  check_next_page();
}

// Compares selection, focus and the renaming row with what was last painted. If only the selection
// moved, it repaints just the visible rows whose selected state differs. Otherwise it repaints the
// whole viewport. The first call always repaints all, since nothing was painted before.
void BrowserView::repaint_changed_looks() {
  RowLooks now{state_.selection, focus_active(), renaming_row()};
  if (painted_looks_ == now) return;
  const bool only_selection =
      painted_looks_ && painted_looks_->active == now.active && painted_looks_->renaming == now.renaming;
  std::optional<RowLooks> before = std::exchange(painted_looks_, std::move(now));
  if (!only_selection) {
    list_->viewport()->update();
    return;
  }
  // A click changes the look of two rows; repainting every row in sight for
  // it is most of a frame at a full screen of rows.
  const auto& was = before->selection;
  const auto& is = painted_looks_->selection;
  const BrowserRows& all = rows();
  const auto [first, last] = rows_in_sight();
  QRegion dirty;
  for (std::size_t i = first; i <= last && i < all.size(); ++i) {
    const std::string id = all[i].id();
    if (was.contains(id) != is.contains(id)) dirty += list_->visualRect(model_->index(static_cast<int>(i)));
  }
  if (!dirty.isEmpty()) list_->viewport()->update(dirty);
}

// Returns the inclusive range of rows touching the viewport. An empty list gives {1, 0}, so loops
// bounded by first <= last run zero times.
std::pair<std::size_t, std::size_t> BrowserView::rows_in_sight() const {
  const int count = model_->rowCount();
  if (count == 0) return {1, 0};
  const QModelIndex top = list_->indexAt(QPoint(1, 0));
  const QModelIndex bottom = list_->indexAt(QPoint(1, std::max(list_->viewport()->height() - 1, 0)));
  const std::size_t first = top.isValid() ? static_cast<std::size_t>(top.row()) : 0;
  // When the rows end above the viewport's bottom, the probe misses, and the last row counts as
  // the last in sight.
  const std::size_t last = bottom.isValid() ? static_cast<std::size_t>(bottom.row()) : static_cast<std::size_t>(count - 1);
  return {first, last};
}

// The jobs that show as rows in the current listing: uploads into this prefix and renames whose
// source folder is this prefix, both in the current bucket. Queue order is kept, which matters
// because rebuild_rows compares job lists by position.
std::vector<TransferJob> BrowserView::row_jobs() const {
  std::vector<TransferJob> out;
  for (const TransferJob& job : state_.transfer_queue.transfers.jobs()) {
    if (job.bucket_id != state_.current_bucket) continue;
    if (job.kind == TransferKind::Upload) {
      if (job.upload()->dest_prefix == state_.prefix) out.push_back(job);
    } else if (job.kind == TransferKind::Rename && job.source_parent_prefix() == state_.prefix) {
      out.push_back(job);
    }
  }
  return out;
}

// Chooses the cheapest update that fits the change. Progress alone renews job rows. A listing that
// only grew at its end keeps the built rows, patches them for job changes and appends the new
// objects. Anything else builds all rows again and lets the model decide between append, data
// change and reset.
void BrowserView::rebuild_rows() {
  const ListingIndex& listing = state_.listing.index;
  RowInputs now{state_.current_bucket,        state_.prefix,          listing.revision(), listing.base_revision(),
                listing.prefixes().size(),    listing.objects().size(), row_jobs()};
  const bool same_jobs = inputs_ && inputs_->jobs.size() == now.jobs.size() &&
                         std::equal(now.jobs.begin(), now.jobs.end(), inputs_->jobs.begin(), same_for_rows);
  const bool same_place = inputs_ && inputs_->bucket == now.bucket && inputs_->prefix == now.prefix;
  // Same place, same jobs including progress and the same listing revision: nothing to do.
  if (same_place && same_jobs && inputs_->listing_revision == now.listing_revision) return;
  ++rebuilds_;

  // Only the progress of some jobs changed: the rows stay, the rows of
  // those jobs show them anew.
  if (same_place && inputs_->listing_revision == now.listing_revision && inputs_->jobs.size() == now.jobs.size() &&
      std::equal(now.jobs.begin(), now.jobs.end(), inputs_->jobs.begin(), same_but_progress)) {
    std::vector<TransferJob> moved;
    for (std::size_t i = 0; i < now.jobs.size(); ++i)
      if (now.jobs[i].progress != inputs_->jobs[i].progress) moved.push_back(now.jobs[i]);
    inputs_ = std::move(now);
    repaint_rows(model_->renew_jobs(moved));
    return;
  }

  // The listing the rows were built from is still there, maybe with objects
  // added at its end: the rows built so far stay, but for those the jobs'
  // change touches; the new objects' rows follow them.
  if (same_place && inputs_->listing_base == now.listing_base && inputs_->folders == now.folders &&
      inputs_->objects <= now.objects) {
    // The new objects are the ones past the count the rows were last built from.
    const ObjectRange added(listing.objects().begin() + static_cast<std::ptrdiff_t>(inputs_->objects),
                            listing.objects().end());
    inputs_ = std::move(now);
    BrowserModel::Ranges changed;
    if (!same_jobs) {
      std::optional<std::vector<RowEdit>> edits = builder_.rejob(
          RowSources{inputs_->prefix, inputs_->bucket, state_.common_prefixes(), state_.objects(), inputs_->jobs}, listing,
          model_->list());
      // rejob gives no edits when the job change leaves the rows as they are.
      if (edits) model_->apply(std::move(*edits), changed);
    }
    model_->append_rows(builder_.append(added));
    if (!same_jobs) follow_inline_rename();
    repaint_rows(changed);
    place_rename_input();
    return;
  }

  BrowserRows rows =
      builder_.build(RowSources{now.prefix, now.bucket, state_.common_prefixes(), state_.objects(), now.jobs});
  inputs_ = std::move(now);

  // A reset would jump back to the top. The scroll offset is saved and then restored after a
  // forced layout, so the scroll bar has its new range when the value is set.
  const int scroll = list_->verticalScrollBar()->value();
  BrowserModel::Ranges changed;
  if (model_->set_rows(std::move(rows), changed) == BrowserModel::Change::Reset) {
    list_->doItemsLayout();
    list_->verticalScrollBar()->setValue(scroll);
  }
  follow_inline_rename();
  repaint_rows(changed);
  place_rename_input();
}

// Keeps an open inline rename on its row after the rows change. The rename follows the row to its
// new id, or ends when the row is gone. If the editor had focus, the list takes it back so the
// keyboard is not left without a target.
void BrowserView::follow_inline_rename() {
  if (!rename_) return;
  std::optional<std::string> follow = reconcile_rename_row(rows(), rename_->row_id, rename_->key);
  if (follow) {
    rename_->row_id = *follow;
  } else {
    const bool had_focus = rename_->input && rename_->input->hasFocus();
    end_inline_rename();
    if (had_focus) list_->setFocus(Qt::OtherFocusReason);
  }
}

// Each range is clipped to the rows in sight. For example, range (3,10) with rows 5–8 in sight
// gives a=5 and b=9. The rects of rows 5 and 8 are united, which covers every row between them in
// a single column.
void BrowserView::repaint_rows(const BrowserModel::Ranges& ranges) {
  if (ranges.empty() || model_->rowCount() == 0) return;
  // Rows out of sight are painted from the rows when they scroll in.
  const auto [first, last] = rows_in_sight();
  QRect dirty;
  for (const auto& [from, to] : ranges) {
    const std::size_t a = std::max(from, first);
    const std::size_t b = std::min(to, last + 1);
    if (a >= b) continue;
    dirty |= list_->visualRect(model_->index(static_cast<int>(a)));
    dirty |= list_->visualRect(model_->index(static_cast<int>(b - 1)));
  }
  if (!dirty.isEmpty()) list_->viewport()->update(dirty);
}

// The title is the bucket's display name, else its bucket name, else the app name when no bucket
// is open. Texts are set only when they differ, which avoids needless relayouts.
void BrowserView::update_header() {
  std::string title = t("app_name");
  std::string usage;
  if (state_.current_bucket) {
    if (std::optional<BucketEntry> entry = state_.find_bucket(*state_.current_bucket))
      title = entry->display_name.value_or(entry->bucket_name);
    // Until the usage is known there is no line: "0 B" would say the
    // bucket is empty, and the loaded page is not the bucket.
    if (state_.bucket_usage.current_usage) {
      usage = t("usage") + ": " + format_size(state_.bucket_usage.current_usage->total_bytes) + " · " +
              t_args("objects_count", {state_.bucket_usage.current_usage->object_count});
    }
  }
  const QString title_text = QString::fromStdString(title);
  if (title_->text() != title_text) title_->setText(title_text);
  const QString usage_text = QString::fromStdString(usage);
  if (usage_->text() != usage_text) usage_->setText(usage_text);
  usage_->setVisible(!usage.empty());

  // A navigation that clears the filter empties an unfocused search field;
  // while it is open the user's typing stays.
  const QString filter = QString::fromStdString(state_.listing.filter_text);
  // search_expanded_ follows the field's focus, so a focused field keeps what the user typed.
  if (!search_expanded_ && search_->text() != filter) search_->setText(filter);
}

// Shows one of four states over the table. With no bucket it shows the empty message. While
// loading with nothing listed it shows "loading". When idle with no rows and no failure it shows
// "no objects". Otherwise it shows nothing. The failure notice appears only when a bucket is open,
// loading has stopped, nothing is listed and a listing error is set.
void BrowserView::update_empty_state() {
  const bool nothing_listed = state_.objects().empty() && state_.common_prefixes().empty();
  // A failed first page is not an empty bucket: say it failed, and why.
  const bool failed = state_.current_bucket && !state_.busy && nothing_listed && state_.listing.listing_error;
  std::string text;
  if (!state_.current_bucket)
    text = t("empty_message");
  else if (state_.busy && nothing_listed)
    text = t("loading");
  else if (!state_.busy && rows().empty() && !failed)
    text = t("no_objects");
  const QString shown = QString::fromStdString(text);
  if (empty_->text() != shown) empty_->setText(shown);
  empty_->setVisible(!text.empty());

  const QString error = failed ? QString::fromStdString(*state_.listing.listing_error) : QString();
  if (failure_error_->text() != error) failure_error_->setText(error);
  failure_->setVisible(failed);
  // The notice's height depends on the error text, so it is placed again whenever shown.
  if (failed) static_cast<TableArea*>(table_area_)->place_failure();
}

void BrowserView::on_table_width(float width) {
  // Sub-pixel layout differences would repaint for nothing.
  if (std::fabs(table_width_ - width) <= 0.5f) return;
  table_width_ = width;
  column_header_->update();
  list_->viewport()->update();
  place_rename_input();
}

// Asks for the next page when kPageAhead or fewer rows lie below the last visible one. With 500
// rows and row 300 at the bottom, 300 + 1 + 120 = 421 < 500, so it waits. With row 390 at the
// bottom, 511 ≥ 500, so it asks. If the rows do not fill the viewport, last is the final row and
// the request is made.
void BrowserView::check_next_page() {
  if (page_request_posted_ || !state_.listing.has_more || state_.listing.page_loading || !state_.current_bucket) return;
  const int count = model_->rowCount();
  int last = count - 1;
  const QModelIndex bottom = list_->indexAt(QPoint(1, std::max(list_->viewport()->height() - 1, 0)));
  if (bottom.isValid()) last = bottom.row();
  if (last + 1 + kPageAhead < count) return;
  // After the current update, once: the page-loading flag keeps later
  // checks from asking again until the page has arrived.
  page_request_posted_ = true;
  // Posting runs the load after the current event. page_request_posted_ stops repeated scroll
  // events from queuing more than one request.
  state_.executor().post(lifetime_.token(), [this] {
    page_request_posted_ = false;
    state_.load_next_page();
  });
}

// Rebuilds first so a row for a just-created key exists, then centres it. An unknown key leaves
// the scroll as it is.
void BrowserView::reveal_row(const std::string& key) {
  rebuild_rows();
  const BrowserRows& all = rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].id() != key) continue;
    list_->scrollTo(model_->index(static_cast<int>(i)), QAbstractItemView::PositionAtCenter);
    list_->viewport()->update();
    return;
  }
}

int BrowserView::search_width() const { return search_box_->width(); }

// Each focus change starts a new animation from the current time, toward the width the new state
// calls for.
void BrowserView::on_search_focus(bool focused) {
  if (search_expanded_ == focused) return;
  search_expanded_ = focused;
  search_animation_ = SearchAnimation{context_.clock.now(), focused};
  step_search_animation();
}

// Interpolates linearly and asks for another frame until the duration has passed. For example,
// 0.065 s into an expansion gives progress 0.5 and 110 + 110 × 0.5 = 165 px. Without an animation
// it snaps to the width of the current state.
void BrowserView::step_search_animation() {
  double w = search_expanded_ ? kSearchWide : kSearchNarrow;
  if (search_animation_) {
    const double elapsed = std::chrono::duration<double>(context_.clock.now() - search_animation_->start).count();
    const double progress = std::min(elapsed / kSearchSeconds, 1.0);
    if (progress < 1) {
      const double span = kSearchWide - kSearchNarrow;
      w = search_animation_->expanding ? kSearchNarrow + span * progress : kSearchWide - span * progress;
      search_frame_ = context_.clock.next_frame(lifetime_.token(), [this] { step_search_animation(); });
    } else {
      w = search_animation_->expanding ? kSearchWide : kSearchNarrow;
      search_animation_.reset();
    }
  }
  search_box_->setFixedWidth(static_cast<int>(std::lround(w)));
}

// Active means focus is within this view and its window is the active one; only then do selected
// rows take the active look.
bool BrowserView::focus_active() const {
  QWidget* focus = QApplication::focusWidget();
  return focus && (focus == this || isAncestorOf(focus)) && window()->isActiveWindow();
}

std::optional<std::string> BrowserView::renaming_row() const {
  if (!rename_) return std::nullopt;
  return rename_->row_id;
}

// Painting uses the live rows and state, not the model's data. The parent row never takes the
// renaming look, and names are shown relative to the current prefix.
void BrowserView::paint_row(QPainter& painter, const QRect& rect, std::size_t index) const {
  const BrowserRows& all = rows();
  if (index >= all.size()) return;  // the list shrank between layout and paint
  const BrowserRow& row = all[index];
  RowLook look;
  const std::string id = row.id();
  look.selected = state_.selection.contains(id);
  look.active = look.selected && focus_active();
  look.renaming = rename_ && !row.is_parent() && rename_->row_id == id;
  ostrel::paint_row(painter, QRectF(rect), row, row_display_name(row, state_.prefix), look, table_width_);
}

// Only rows of failed jobs have buttons. The hit is tested against the same row layout the painter
// uses, including the renaming flag, and is returned as "retry-<job id>" or "dismiss-<job id>".
// Every miss returns an empty string.
std::string BrowserView::button_at(const QPoint& viewport_pos) const {
  const QModelIndex index = list_->indexAt(viewport_pos);
  if (!index.isValid()) return {};
  const BrowserRows& all = rows();
  const auto at = static_cast<std::size_t>(index.row());
  if (at >= all.size()) return {};
  const TransferJob* job = all[at].job();
  if (!job || job->status != TransferStatus::Failed) return {};
  const bool renaming = rename_ && rename_->row_id == job->row_id();
  const RowLayout layout = row_layout(QRectF(list_->visualRect(index)), all[at], table_width_, renaming);
  if (layout.retry.contains(viewport_pos)) return "retry-" + job->id.to_string();
  if (layout.dismiss.contains(viewport_pos)) return "dismiss-" + job->id.to_string();
  return {};
}

// Maps a button id from button_at back to that button's rect in viewport coordinates. Everything
// after the first '-' is the job id text, matched only against failed jobs.
std::optional<QRect> BrowserView::hit_rect(const std::string& element_id) const {
  const bool retry = element_id.starts_with("retry-");
  if (!retry && !element_id.starts_with("dismiss-")) return std::nullopt;
  const std::string id_text = element_id.substr(element_id.find('-') + 1);
  const BrowserRows& all = rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const TransferJob* job = all[i].job();
    if (!job || job->status != TransferStatus::Failed || job->id.to_string() != id_text) continue;
    const QRect rect = list_->visualRect(model_->index(static_cast<int>(i)));
    const RowLayout layout = row_layout(QRectF(rect), all[i], table_width_, false);
    return (retry ? layout.retry : layout.dismiss).toAlignedRect();
  }
  return std::nullopt;
}

// Finds the row whose job id matches the text after the first '-', then retries or removes that
// transfer. It acts on the first match only.
void BrowserView::run_row_button(const std::string& element_id) {
  const bool retry = element_id.starts_with("retry-");
  const std::string id_text = element_id.substr(element_id.find('-') + 1);
  for (const BrowserRow& row : rows()) {
    const TransferJob* job = row.job();
    if (!job || job->id.to_string() != id_text) continue;
    const TransferId id = job->id;
    if (retry)
      state_.retry_transfer(id);
    else
      state_.remove_transfer(id);
    return;
  }
}

// --- drops ----------------------------------------------------------------------

namespace {

// Keeps only URLs that are local files with a non-empty path. Null or URL-less data yields an
// empty list.
std::vector<std::filesystem::path> local_paths(const QMimeData* data) {
  std::vector<std::filesystem::path> out;
  if (!data || !data->hasUrls()) return out;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString file = url.toLocalFile();
    if (!file.isEmpty()) out.emplace_back(file.toStdString());
  }
  return out;
}

}  // namespace

void BrowserView::dragEnterEvent(QDragEnterEvent* event) {
  // Drags are accepted only if they carry at least one local file. Anything else is not accepted,
  // so no drop follows.
  if (!local_paths(event->mimeData()).empty()) event->acceptProposedAction();
}

void BrowserView::dragMoveEvent(QDragMoveEvent* event) {
  if (!local_paths(event->mimeData()).empty()) event->acceptProposedAction();
}

void BrowserView::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> paths = local_paths(event->mimeData());
  if (paths.empty()) return;
  event->acceptProposedAction();
  on_drop_paths(std::move(paths));
}

// Uploads go into the current listing's place, and name conflicts are left for the user to settle.
void BrowserView::on_drop_paths(std::vector<std::filesystem::path> paths) {
  state_.upload_paths(std::move(paths), UploadConflictPolicy::Ask);
}

}  // namespace ostrel
