#include "app/views/sheets/metadata_sheet.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/clickable.h"
#include "app/views/widgets/painting.h"
#include "assets/app_icon.h"

namespace ostrel {

namespace {

constexpr int kContentWidth = 520;
constexpr int kRowGap = 8;

// 18 × 18 px white circle with a dark minus, drawn at 60 % while pressed.
class RemoveButton final : public Clickable {
 public:
  RemoveButton(std::function<void()> on_click, QWidget* parent) : Clickable(QString(), std::move(on_click), parent) {
    setFixedSize(18, 18);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressed()) painter.setOpacity(0.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hsla(0, 0, 1, 0.55));
    painter.drawEllipse(QRectF(rect()));
    painter.setBrush(hsla(225, 0.0455, 0.1725));
    painter.drawRect(QRectF(5, 8.25, 8, 1.5));
  }
};

// The plus icon and "Add Field", 12 px in the foreground colour, drawn at
// 60 % while pressed.
class AddButton final : public Clickable {
 public:
  AddButton(std::function<void()> on_click, QWidget* parent)
      : Clickable(QStringLiteral("add-meta"), std::move(on_click), parent),
        icon_(app_icon(AppIcon::Plus, 13, colors::foreground())),
        text_(QString::fromStdString(t("metadata_add"))) {
    setFont(pixel_font(font(), 12));
    const QSize box = icon_.icon_size();
    setFixedSize(box.width() + 6 + fontMetrics().horizontalAdvance(text_) + 1,
                 std::max(box.height(), fontMetrics().height()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (pressed()) painter.setOpacity(0.6);
    const QSizeF box = icon_.box();
    icon_.paint(painter, QRectF(0, (height() - box.height()) / 2, box.width(), box.height()));
    painter.setPen(colors::foreground());
    const QRectF text_rect(box.width() + 6, 0, width() - box.width() - 6, height());
    painter.drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text_);
  }

 private:
  SizedIcon icon_;
  QString text_;
};

}  // namespace

// --- FittingScrollArea ----------------------------------------------------------

FittingScrollArea::FittingScrollArea(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("meta-scroll"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize FittingScrollArea::sizeHint() const {
  if (!widget()) return {0, 0};
  const QSize content = widget()->sizeHint();
  return {content.width() + verticalScrollBar()->sizeHint().width(), content.height()};
}

// It may be squeezed to nothing: what does not fit scrolls.
QSize FittingScrollArea::minimumSizeHint() const { return {sizeHint().width(), 0}; }

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
  // The rows changed: so did this area's hint, and with it the sheet's.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::eventFilter(watched, event);
}

// --- MetadataSheet --------------------------------------------------------------

MetadataSheet::MetadataSheet(AppState& state, const std::vector<std::pair<std::string, std::string>>& pairs,
                             QWidget* parent)
    : SheetFrame(sheet_element_id(ActiveSheet{ActiveSheet::Metadata{}}), t("edit_metadata"), 14, parent),
      state_(state) {
  // The focus handle: it takes the focus on a click, not when the sheet opens.
  setFocusPolicy(Qt::ClickFocus);
  QLabel* hint = text_label(t("edit_metadata_hint"), 10, colors::muted(), this);
  hint->setObjectName(QStringLiteral("meta-hint"));
  hint->setFixedWidth(kContentWidth);
  hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  column()->addWidget(hint);

  scroll_ = new FittingScrollArea(this);
  rows_box_ = new QWidget(scroll_);
  rows_box_->setObjectName(QStringLiteral("meta-rows"));
  auto* rows_layout = new QVBoxLayout(rows_box_);
  rows_layout->setContentsMargins(0, 0, 0, 0);
  rows_layout->setSpacing(kRowGap);
  rows_layout->setAlignment(Qt::AlignTop);
  scroll_->setWidget(rows_box_);
  // setWidget turns the background on; the rows lie on the card.
  rows_box_->setAutoFillBackground(false);
  rows_box_->installEventFilter(scroll_);
  for (const auto& [key, value] : pairs) append_row(key, value);
  number_rows();
  column()->addWidget(scroll_);

  auto* add = new AddButton([this] { add_row(); }, this);
  column()->addWidget(add, 0, Qt::AlignLeft);

  auto* cancel = new SheetButton("cancel", t("cancel"), false, [this] { close_sheet_action(state_); }, this);
  auto* save_button = new SheetButton("save", t("save"), true, [this] { save(); }, this);
  column()->addWidget(sheet_footer({}, {cancel, save_button}, kContentWidth, this));
}

void MetadataSheet::append_row(const std::string& key, const std::string& value) {
  Row row;
  row.row = new QWidget(rows_box_);
  row.row->setFixedWidth(kContentWidth);
  auto* line = new QHBoxLayout(row.row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  row.key = new SheetInput("meta-key",
                           {.initial = key, .placeholder = t("metadata_key"), .width = 200, .text_pixels = 12},
                           row.row);
  row.value = new SheetInput("meta-value",
                             {.initial = value, .placeholder = t("metadata_value"), .width = 280, .text_pixels = 12},
                             row.row);
  QWidget* row_widget = row.row;
  auto* remove = new RemoveButton(
      [this, row_widget] {
        for (std::size_t i = 0; i < rows_.size(); ++i)
          if (rows_[i].row == row_widget) return remove_row(i);
      },
      row.row);
  line->addWidget(row.key, 0, Qt::AlignVCenter);
  line->addWidget(row.value, 0, Qt::AlignVCenter);
  line->addWidget(remove, 0, Qt::AlignVCenter);
  line->addStretch(1);
  row.remove = remove;
  rows_box_->layout()->addWidget(row.row);
  rows_.push_back(row);
}

// Element ids follow the rows' current positions.
void MetadataSheet::number_rows() {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const QString index = QString::number(i);
    rows_[i].row->setObjectName(QStringLiteral("meta-row-") + index);
    rows_[i].remove->setObjectName(QStringLiteral("del-meta-") + index);
  }
}

void MetadataSheet::remove_row(std::size_t index) {
  if (index >= rows_.size()) return;
  QWidget* gone = rows_[index].row;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  // Its remove button is running this: the row goes after the handler.
  gone->hide();
  rows_box_->layout()->removeWidget(gone);
  gone->deleteLater();
  number_rows();
}

void MetadataSheet::add_row() {
  append_row("", "");
  number_rows();
  QWidget* added = rows_.back().row;
  added->show();
  // Once the layouts have placed the new row (and the card has grown as far
  // as it may), bring it into view; the focus stays where it is.
  QMetaObject::invokeMethod(
      this,
      [this, added] {
        rows_box_->layout()->activate();
        column()->activate();
        fit_card();
        scroll_->ensureWidgetVisible(added, 0, 0);
      },
      Qt::QueuedConnection);
}

void MetadataSheet::save() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Row& row : rows_) {
    // As typed: AppState trims the keys and drops the empty ones.
    std::string key = row.key->text().toStdString();
    std::string value = row.value->text().toStdString();
    if (key.empty() && value.empty()) continue;
    pairs.emplace_back(std::move(key), std::move(value));
  }
  state_.save_metadata(std::move(pairs));
}

void MetadataSheet::apply_opening_focus() {
  // Whatever the host focused in the sheet gives the focus up: keys reach
  // the window (Escape closes) until the user picks a field.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
}

}  // namespace ostrel
