/*
 * Shows the transfer queue in a separate top-level window. On every render AppState's jobs become
 * header and job rows, and TransferRowModel resets only when rows change places; otherwise it
 * signals just the changed ranges. A delegate paints each row. Rows have no widgets: job_geometry
 * computes where a row's icon, text column and retry and cancel boxes lie, and painting, hit
 * testing, tooltips and press handling all call it, so they agree. The list keeps the id of the
 * pressed box and acts on release over the same box. open_window reuses the open panel instead of
 * creating a second.
 */
#include "app/views/transfer_panel/transfer_panel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <cmath>
#include <functional>

#include "app/l10n/l10n.h"
#include "app/views/app_state_bridge.h"
#include "app/views/style.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/clickable.h"
#include "app/views/widgets/painting.h"
#include "assets/app_icon.h"

namespace ostrel {

namespace {

// Every row, header or job, has the same height, which setUniformItemSizes relies on.
// kTopBarHeight is the strip above the list holding the Clear Finished button.
constexpr int kRowHeight = 54;
constexpr int kTopBarHeight = 37;
constexpr double kRowPadLeft = 14;
constexpr double kRowPadRight = 12;
constexpr double kIconBox = 18;
constexpr double kTextMargin = 10;
constexpr double kButtonGap = 2;
constexpr float kButtonIcon = 12;

// The trailing return covers a value outside the four listed kinds.
AppIcon kind_icon(TransferKind kind) {
  switch (kind) {
    case TransferKind::Upload:
      return AppIcon::CircleArrowUp;
    case TransferKind::Download:
      return AppIcon::CircleArrowDown;
    case TransferKind::Delete:
      return AppIcon::TrashSf;
    case TransferKind::Rename:
      return AppIcon::ArrowUpRight;
  }
  return AppIcon::File;
}

// Running and Done share the success colour, so the icon alone does not tell them apart.
QColor status_colour(TransferStatus status) {
  switch (status) {
    case TransferStatus::Queued:
      return colors::muted();
    case TransferStatus::Running:
    case TransferStatus::Done:
      return colors::success();
    case TransferStatus::Failed:
      return colors::failure();
  }
  return colors::muted();
}

// Where the parts of a job row lie, in the list's viewport.
struct JobRowGeometry {
  QRectF icon;
  QRectF text;  // the "tp-detail-…" column
  std::optional<QRectF> retry;
  std::optional<QRectF> cancel;
};

// Lays out from the right. Every job not Done gets a cancel box, and Failed jobs also get a retry
// box 2 px to its left. The text column takes what is left between the icon and the leftmost box,
// 10 px clear of each, and never goes below zero width. Both boxes are the size of the 12 px
// CircleX icon's box. For a row from x 0 to 540, the icon spans 14–32, the text starts at 42, and
// the cancel box ends at 528.
JobRowGeometry job_geometry(const QRect& row, const TransferJob& job) {
  const double box = app_icon(AppIcon::CircleX, kButtonIcon, Qt::white).box().width();
  const double mid = row.top() + row.height() / 2.0;
  JobRowGeometry g;
  g.icon = QRectF(row.left() + kRowPadLeft, mid - kIconBox / 2, kIconBox, kIconBox);
  double right = row.left() + row.width() - kRowPadRight;
  double buttons_left = right;
  if (job.status != TransferStatus::Done) {
    g.cancel = QRectF(right - box, mid - box / 2, box, box);
    buttons_left = g.cancel->left();
  }
  if (job.status == TransferStatus::Failed) {
    g.retry = QRectF(buttons_left - kButtonGap - box, mid - box / 2, box, box);
    buttons_left = g.retry->left();
  }
  const double text_left = g.icon.right() + kTextMargin;
  const double text_right = buttons_left - kTextMargin;
  g.text = QRectF(text_left, row.top(), std::max(text_right - text_left, 0.0), row.height());
  return g;
}

// The hit area of a part: whole pixels around its box.
QRect hit(const QRectF& r) { return r.toAlignedRect(); }

class TransferRowDelegate final : public QStyledItemDelegate {
 public:
  // Parented to the list, which it also reads when painting to learn the pressed id; the
  // const_cast only serves the parent argument.
  TransferRowDelegate(TransferRowModel* model, const TransferRowList* list)
      : QStyledItemDelegate(const_cast<TransferRowList*>(list)), model_(model), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kRowHeight}; }

  // An index outside the model paints nothing. Header rows and job rows take separate paths, and
  // the painter's state is restored after either.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TransferPanelRow* row = model_->row(index.row());
    if (!row) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (const auto* header = row->header())
      paint_header(*painter, option.rect, *header, option.font);
    else
      paint_job(*painter, option.rect, *row->job(), option.font);
    painter->restore();
  }

 private:
  // The header text sits at the bottom of its row, 4 px above the edge, in 11 px dim type cut at
  // the right to fit.
  static void paint_header(QPainter& painter, const QRect& rect, const TransferPanelRow::Header& header,
                           const QFont& base) {
    const QFont font = pixel_font(base, 11);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(colors::dim());
    const QRectF area(rect.left() + kRowPadLeft, rect.top(), std::max(rect.width() - kRowPadLeft, 0.0),
                      rect.height() - 4.0);
    const QString text = metrics.elidedText(QString::fromStdString(header.text), Qt::ElideRight,
                                            static_cast<int>(area.width()));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, text);
  }

  // Stacks from 9 px below the row top. First comes the title, shortened by elide_middle to the
  // text column's width. Queued and Running jobs then get a 4 px progress track 6 px lower, and
  // any status text follows 4 px below that. With a 15 px title height the track covers 30–34 and
  // the status starts at 38. The retry and cancel boxes are painted last.
  void paint_job(QPainter& painter, const QRect& rect, const TransferJob& job, const QFont& base) const {
    const JobRowGeometry g = job_geometry(rect, job);
    const QColor colour = status_colour(job.status);
    app_icon(kind_icon(job.kind), 15, colour).paint(painter, g.icon);

    const QFont title_font = pixel_font(base, 12);
    const QFontMetrics title_metrics(title_font);
    double y = rect.top() + 9.0;
    painter.setFont(title_font);
    painter.setPen(colors::foreground());
    const int text_width = static_cast<int>(std::floor(g.text.width()));
    painter.drawText(QRectF(g.text.left(), y, g.text.width(), title_metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     elide_middle(QString::fromStdString(job.title), title_metrics, text_width));
    y += title_metrics.height();

    if (job.status == TransferStatus::Queued || job.status == TransferStatus::Running) {
      y += 6;
      paint_progress_track(painter, QRectF(g.text.left(), y, g.text.width(), 4), transfer_fraction(job),
                           colors::success());
      y += 4;
    }
    const std::string status = transfer_status_text(job);
    if (!status.empty()) {
      y += 4;
      const QFont status_font = pixel_font(base, 10);
      const QFontMetrics status_metrics(status_font);
      painter.setFont(status_font);
      painter.setPen(colors::muted());
      painter.drawText(QRectF(g.text.left(), y, g.text.width(), status_metrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       status_metrics.elidedText(QString::fromStdString(status), Qt::ElideRight, text_width));
    }

    paint_button(painter, g.retry, AppIcon::RotateCw, transfer_element_id("tp-retry-", job.id));
    paint_button(painter, g.cancel, AppIcon::CircleX, transfer_element_id("tp-cancel-", job.id));
  }

  // A missing box draws nothing. The opacity goes back to 1 after the icon so later drawing is
  // unaffected.
  void paint_button(QPainter& painter, const std::optional<QRectF>& box, AppIcon icon, const std::string& id) const {
    if (!box) return;
    // Small icon buttons react while pressed, not on hover.
    painter.setOpacity(list_->pressed() == id ? 0.6 : 1.0);
    app_icon(icon, kButtonIcon, colors::foreground()).paint(painter, *box);
    painter.setOpacity(1.0);
  }

  TransferRowModel* model_;
  const TransferRowList* list_;
};

// "Clear Finished": a small pill that runs on a click.
class ClearFinishedButton final : public Clickable {
 public:
  explicit ClearFinishedButton(QWidget* parent) : Clickable(QStringLiteral("clear-finished"), {}, parent) {
    setFont(pixel_font(font(), 11));
  }
  // Width is the text's advance plus 9 px on each side and height 19 px. It is recomputed only
  // when the text changes, so a language change resizes the button at the next render.
  void set_text(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setFixedSize(QFontMetrics(font()).horizontalAdvance(text_) + 18, 19);
    update();
  }

 protected:
  // A darker copy of the pill, shifted half a pixel down, shows below it as a shadow, and the
  // whole button fades to 80 % while pressed.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(pressed() ? 0.8 : 1.0);
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hsla(0, 0, 0, 0.25));
    painter.drawRoundedRect(box.translated(0, 0.5), 5, 5);
    painter.setBrush(hsla(0, 0, 1, 0.18));
    painter.drawRoundedRect(box, 5, 5);
    painter.setPen(hsla(0, 0, 1, 0.92));
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text_);
  }

 private:
  QString text_;
};

// The one panel open_window remembers. QPointer becomes null once the panel is deleted, which
// WA_DeleteOnClose causes after a close.
QPointer<TransferPanel>& window_handle() {
  static QPointer<TransferPanel> handle;
  return handle;
}

}  // namespace

// --- model ---------------------------------------------------------------------

int TransferRowModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Only the accessible text is supplied: the header text or the job title. The delegate reads rows
// through row(), not through data().
QVariant TransferRowModel::data(const QModelIndex& index, int role) const {
  const TransferPanelRow* r = row(index.row());
  if (!r || role != Qt::AccessibleTextRole) return {};
  return QString::fromStdString(r->header() ? r->header()->text : r->job()->title);
}

const TransferPanelRow* TransferRowModel::row(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return nullptr;
  return &rows_[static_cast<std::size_t>(index)];
}

// A row that keeps its identity at the same index lets the model skip a reset. It then emits one
// dataChanged per run of consecutive changed rows: changes at rows 1, 2 and 5 give two signals,
// 1–2 and 5–5. Any added, removed or reordered row resets the whole model.
void TransferRowModel::set_rows(std::vector<TransferPanelRow> rows) {
  bool same_places = rows.size() == rows_.size();
  for (std::size_t i = 0; same_places && i < rows.size(); ++i) same_places = same_row_identity(rows[i], rows_[i]);
  if (!same_places) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  // The flags are computed before rows_ is replaced, because same_row compares each new row
  // against the old one at its index.
  std::vector<bool> changed(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) changed[i] = !same_row(rows[i], rows_[i]);
  rows_ = std::move(rows);
  for (std::size_t i = 0; i < changed.size();) {
    if (!changed[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end + 1 < changed.size() && changed[end + 1]) ++end;
    emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(end)));
    i = end + 1;
  }
}

// --- list ----------------------------------------------------------------------

TransferRowList::TransferRowList(AppState& state, TransferRowModel* model, QWidget* parent)
    : QListView(parent), state_(state), model_(model) {
  // No focus, no selection and no editing: presses go only through this class's mouse handlers.
  // With mouse tracking off, move events arrive only while a button is held.
  setObjectName(QStringLiteral("transfer-rows"));
  setModel(model);
  setItemDelegate(new TransferRowDelegate(model, this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(false);
  QPalette p = palette();
  p.setColor(QPalette::Base, colors::window_background());
  p.setColor(QPalette::Window, colors::window_background());
  setPalette(p);
}

// Maps a viewport point to an element id: a job's retry or cancel box first, then its text column.
// Header rows, the icon and the padding give an empty id.
std::string TransferRowList::element_at(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  const TransferPanelRow* row = model_->row(index.row());
  if (!row || !row->job()) return {};
  const TransferJob& job = *row->job();
  const JobRowGeometry g = job_geometry(visualRect(index), job);
  if (g.retry && hit(*g.retry).contains(pos)) return transfer_element_id("tp-retry-", job.id);
  if (g.cancel && hit(*g.cancel).contains(pos)) return transfer_element_id("tp-cancel-", job.id);
  if (hit(g.text).contains(pos)) return transfer_element_id("tp-detail-", job.id);
  return {};
}

// Scans every job row for the part whose id matches and returns its hit rectangle in viewport
// coordinates. An empty or unknown id gives an empty QRect. Each call recomputes the geometry of
// the rows it passes.
QRect TransferRowList::element_rect(const std::string& id) const {
  for (int i = 0; i < model_->rowCount(); ++i) {
    const TransferJob* job = model_->row(i)->job();
    if (!job) continue;
    const JobRowGeometry g = job_geometry(visualRect(model_->index(i)), *job);
    if (g.retry && id == transfer_element_id("tp-retry-", job->id)) return hit(*g.retry);
    if (g.cancel && id == transfer_element_id("tp-cancel-", job->id)) return hit(*g.cancel);
    if (id == transfer_element_id("tp-detail-", job->id)) return hit(g.text);
  }
  return {};
}

// rfind with position 0 tests for a prefix. Retry and cancel boxes get their names, and the text
// column has a tooltip only on failed rows; any other point gives an empty string.
std::string TransferRowList::tooltip_at(const QPoint& pos) const {
  const std::string id = element_at(pos);
  if (id.rfind("tp-retry-", 0) == 0) return t("retry");
  if (id.rfind("tp-cancel-", 0) == 0) return t("cancel");
  if (id.rfind("tp-detail-", 0) == 0) {
    // Failed rows only: the whole error, however much of it the row cuts.
    const TransferPanelRow* row = model_->row(indexAt(pos).row());
    if (row && row->job() && row->job()->status == TransferStatus::Failed) return transfer_status_text(*row->job());
  }
  return {};
}

bool TransferRowList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const std::string id = element_at(help->pos());
    // Every tooltip event over the viewport is taken here, even over empty space. text_tooltip
    // also gets the element's rectangle.
    text_tooltip(help->globalPos(), tooltip_at(help->pos()), viewport(), element_rect(id));
    return true;
  }
  return QListView::viewportEvent(event);
}

void TransferRowList::set_pressed(std::string id) {
  // An unchanged id does nothing; an empty id clears the press.
  if (id == pressed_) return;
  // Repaint the rows of the old and the new pressed button.
  const QRect before = element_rect(pressed_);
  pressed_ = std::move(id);
  viewport()->update(before.united(element_rect(pressed_)));
}

void TransferRowList::mousePressEvent(QMouseEvent* event) {
  // Rows take no press of their own; only their buttons react.
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  std::string id = element_at(event->position().toPoint());
  // A press on the text column becomes no press, so only retry and cancel boxes are ever held;
  // right and middle presses are accepted but leave the state alone.
  if (id.rfind("tp-detail-", 0) == 0) id.clear();
  set_pressed(std::move(id));
}

// Treated as a press, so the second click of a double click acts like a single click instead of
// being lost.
void TransferRowList::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// Moves are swallowed so the base view does nothing with them. The pressed id stays while the
// pointer is off the box, and the release decides.
void TransferRowList::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// The press is cleared before anything runs. The action follows only if the release lands on the
// same element, so sliding off and releasing cancels. The job is looked up again in the current
// rows, so a job that left the queue while held does nothing. The loop returns right after the
// call because retry or remove may change the rows it is iterating.
void TransferRowList::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || pressed_.empty()) return;
  const std::string id = pressed_;
  set_pressed({});
  if (element_at(event->position().toPoint()) != id) return;
  for (const TransferPanelRow& row : model_->rows()) {
    const TransferJob* job = row.job();
    if (!job) continue;
    if (id == transfer_element_id("tp-retry-", job->id)) {
      state_.retry_transfer(job->id);
      return;
    }
    if (id == transfer_element_id("tp-cancel-", job->id)) {
      state_.remove_transfer(job->id);
      return;
    }
  }
}

// --- panel ---------------------------------------------------------------------

TransferPanel* TransferPanel::open_instance() {
  TransferPanel* panel = window_handle();
  // A closed window waits for its deletion: it counts as gone.
  return panel && !panel->isHidden() ? panel : nullptr;
}

// An open panel is restored if minimised, raised and activated. Otherwise a new one is centred on
// the primary screen at 540 × 480, shown and remembered. Both paths end by expanding the failed
// transfers.
TransferPanel* TransferPanel::open_window(const ViewContext& context, QWidget* owner) {
  TransferPanel* panel = open_instance();
  if (panel) {
    if (panel->isMinimized()) panel->showNormal();
    panel->raise();
    panel->activateWindow();
  } else {
    // A window of its own, not one the window manager keeps above the main
    // window; it goes with the window it was opened from.
    panel = new TransferPanel(context, nullptr);
    // Deleted with the owner's top-level window. With panel as the connection's context, the
    // connection ends if the panel is deleted first.
    if (owner) QObject::connect(owner->window(), &QObject::destroyed, panel, [panel] { delete panel; });
    QRect frame(0, 0, 540, 480);
    if (QScreen* screen = QGuiApplication::primaryScreen()) frame.moveCenter(screen->availableGeometry().center());
    panel->setGeometry(frame);
    panel->show();
    panel->activateWindow();
    window_handle() = panel;
  }
  context.state.expand_failed_transfers();
  return panel;
}

// Closing deletes the panel. It re-renders on every changed() of the bridge and renders and lays
// out once here so the first frame is complete.
TransferPanel::TransferPanel(const ViewContext& context, QWidget* owner)
    : QWidget(owner, Qt::Window), context_(context) {
  setObjectName(QStringLiteral("transfer-panel"));
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(380, 280);
  QPalette p = palette();
  p.setColor(QPalette::Window, colors::window_background());
  p.setColor(QPalette::WindowText, colors::foreground());
  setPalette(p);

  model_ = new TransferRowModel(this);
  list_ = new TransferRowList(context_.state, model_, this);
  auto* button = new ClearFinishedButton(this);
  button->set_on_click([this] { context_.state.clear_finished_transfers(); });
  clear_button_ = button;
  empty_label_ = new QLabel(this);
  empty_label_->setObjectName(QStringLiteral("transfers-empty"));
  empty_label_->setAlignment(Qt::AlignCenter);
  empty_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  empty_label_->setFont(pixel_font(empty_label_->font(), 13));
  QPalette muted = empty_label_->palette();
  muted.setColor(QPalette::WindowText, colors::muted());
  empty_label_->setPalette(muted);

  connect(&context_.bridge, &AppStateBridge::changed, this, &TransferPanel::render);
  render();
  lay_out();
}

// A model reset may move the scroll bar, so its value is read before set_rows and written back if
// it changed. Texts come from t() on every render. The clear button shows only when some job has
// finished, and the empty label only when there are no jobs.
void TransferPanel::render() {
  const std::vector<TransferJob>& jobs = context_.state.transfer_queue.transfers.jobs();
  QScrollBar* bar = list_->verticalScrollBar();
  const int scrolled = bar->value();
  model_->set_rows(build_transfer_rows(jobs));
  if (bar->value() != scrolled) bar->setValue(scrolled);

  // The cast relies on clear_button_ being the ClearFinishedButton the constructor made.
  static_cast<ClearFinishedButton*>(clear_button_)->set_text(QString::fromStdString(t("clear_finished")));
  clear_button_->setVisible(has_finished_transfers(jobs));
  // A language change reaches the title too, at once.
  const QString title = QString::fromStdString(t("transfers_title"));
  if (windowTitle() != title) setWindowTitle(title);
  const QString empty = QString::fromStdString(t("transfers_empty"));
  if (empty_label_->text() != empty) empty_label_->setText(empty);
  empty_label_->setVisible(jobs.empty());
  lay_out();
}

// "clear-finished" names the button itself and has no area while it is hidden. Every other id goes
// to the list, whose rectangles are in its viewport's coordinates, not the panel's.
QRect TransferPanel::hit_rect(const std::string& id) const {
  if (id == "clear-finished") return clear_button_->isVisible() ? clear_button_->geometry() : QRect();
  return list_->element_rect(id);
}

// The button sits 14 px from the right and 10 px from the top, inside the top bar. The list and
// the empty label share the area below it, and geometry is set only when it differs.
void TransferPanel::lay_out() {
  clear_button_->move(width() - 14 - clear_button_->width(), 10);
  const QRect list_area(0, kTopBarHeight, width(), std::max(height() - kTopBarHeight, 0));
  if (list_->geometry() != list_area) list_->setGeometry(list_area);
  if (empty_label_->geometry() != list_area) empty_label_->setGeometry(list_area);
}

void TransferPanel::resizeEvent(QResizeEvent*) { lay_out(); }

void TransferPanel::keyPressEvent(QKeyEvent* event) {
  // Without a window manager there is no frame to close it by.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The whole background is filled on every paint, so the top bar above the list shows the window
// colour.
void TransferPanel::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), colors::window_background()); }

}  // namespace ostrel
