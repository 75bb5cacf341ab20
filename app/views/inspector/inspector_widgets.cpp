/*
 * Implements the inspector's small widgets: two Clickable buttons that paint an icon with a
 * right-elided label and dim to 0.6 opacity while pressed, a one-line label elided in the middle,
 * detail rows that touch only the parts whose spec changed, a list that keeps those rows apart
 * with 1 px hairlines, and fixed-size message and image boxes. DetailList creates its rows and
 * hairlines as its own children and rebuilds its layout only when the row count changes. Each row
 * hands its copy string to the callback the list was given.
 */
#include "app/views/inspector/inspector_widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/views/style.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"
#include "assets/app_icon.h"

namespace ostrel {

namespace {

// The colour of the 1 px divider between list items, alpha 0.1.
QColor hairline() { return hsla(0, 0, 1, 0.1); }

qreal paint_opacity(const Clickable& button) { return button.pressed() ? 0.6 : 1.0; }

// autoFillBackground is what makes the palette's Window colour get painted; without it the strip
// would be invisible.
QWidget* hairline_widget(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, hairline());
  line->setPalette(palette);
  return line;
}

}  // namespace

// --- action button -----------------------------------------------------------

ActionButton::ActionButton(const char* id, AppIcon icon, std::string label, QColor colour, QWidget* parent)
    : Clickable(QString::fromLatin1(id), {}, parent), icon_(icon), label_(QString::fromStdString(label)), colour_(colour) {
  setCursor(Qt::ArrowCursor);
  // A fixed 52 px height keeps the action row steady, while the Preferred horizontal policy lets
  // the row share out its width.
  setFixedHeight(52);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFont(pixel_font(font(), 10));
}

QSize ActionButton::sizeHint() const {
  // Width is the wider of the icon box (rounded up) and the label, so minimumSizeHint, being
  // equal, never lets the label be cut.
  const int icon = static_cast<int>(std::ceil(app_icon(icon_, 13.5f, colour_).box().width()));
  return {std::max(icon, text_width(font(), label_)), 52};
}

QString ActionButton::shown_text() const { return fontMetrics().elidedText(label_, Qt::ElideRight, width()); }

void ActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(paint_opacity(*this));
  const SizedIcon icon = app_icon(icon_, 13.5f, colour_);
  const QFontMetricsF metrics(font());
  // Icon, a 1 px gap and one text line are centred as a block: with a 14 px icon and a 13 px line
  // the block is 28 px, so on 52 px it starts at 12.
  const double total = icon.box().height() + 1 + metrics.height();
  const double top = (height() - total) / 2;
  icon.paint(painter, QRectF(0, top, width(), icon.box().height()));
  painter.setPen(colour_);
  const QRectF text_box(0, top + icon.box().height() + 1, width(), metrics.height());
  painter.drawText(text_box, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown_text());
}

// --- icon and text -------------------------------------------------------------

namespace {
// Shared by sizeHint and text_box so the painted text starts exactly where the size hint reserved
// room for it.
constexpr int kIconTextGap = 6;
}

IconTextButton::IconTextButton(AppIcon icon, float icon_size, std::string text, QWidget* parent)
    : Clickable({}, {}, parent), icon_(icon), icon_size_(icon_size), text_(QString::fromStdString(text)) {
  setCursor(Qt::ArrowCursor);
  setFont(pixel_font(font(), 12));
  // An icon-only button never grows; one with text may take its preferred width.
  setSizePolicy(text_.isEmpty() ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize IconTextButton::sizeHint() const {
  const QSize icon = app_icon(icon_, icon_size_, colors::muted()).icon_size();
  if (text_.isEmpty()) return icon;
  return {icon.width() + kIconTextGap + text_width(font(), text_), std::max(icon.height(), fontMetrics().height())};
}

QSize IconTextButton::minimumSizeHint() const {
  const QSize hint = sizeHint();
  // With text the button may shrink down to the icon's width alone; text_box then has width 0 and
  // the text is elided away.
  return text_.isEmpty() ? hint : QSize(app_icon(icon_, icon_size_, colors::muted()).icon_size().width(), hint.height());
}

void IconTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(paint_opacity(*this));
  const SizedIcon icon = app_icon(icon_, icon_size_, colors::muted());
  const double icon_w = icon.box().width();
  // An icon-only button spreads the icon area over the whole widget; otherwise it gets only the
  // leftmost icon width.
  icon.paint(painter, QRectF(0, 0, text_.isEmpty() ? width() : icon_w, height()));
  if (text_.isEmpty()) return;
  painter.setPen(colors::muted());
  painter.drawText(text_box(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown_text());
}

QRect IconTextButton::text_box() const {
  const double icon_w = app_icon(icon_, icon_size_, colors::muted()).box().width();
  // With a 13.5 px wide icon, x = 14 + 6 = 20.
  const int x = static_cast<int>(std::ceil(icon_w)) + kIconTextGap;
  return {x, 0, std::max(width() - x, 0), height()};
}

QString IconTextButton::shown_text() const {
  return fontMetrics().elidedText(text_, Qt::ElideRight, text_box().width());
}

// --- middle-elided value ---------------------------------------------------------

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QWidget(parent) {
  // Takes the room left and may shrink to nothing: the text is cut instead.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MiddleElidedLabel::set_text(const QString& text) {
  // An unchanged text skips the repaint, so repeated state updates with equal values cost nothing.
  if (text == text_) return;
  text_ = text;
  update();
}

// Elided against the current width, so a resize changes what is drawn without a new set_text.
QString MiddleElidedLabel::shown_text() const { return elide_middle(text_, fontMetrics(), width()); }

QSize MiddleElidedLabel::sizeHint() const { return {text_width(font(), text_), fontMetrics().height()}; }

// A zero minimum width lets the layout squeeze the value to nothing.
QSize MiddleElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown_text());
}

// --- detail row ------------------------------------------------------------------

DetailRow::DetailRow(std::function<void(const std::string&)> copy, QWidget* parent)
    : QWidget(parent), copy_(std::move(copy)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 9, 12, 9);
  layout->setSpacing(14);
  label_ = static_cast<NoWrapLabel*>(text_label_nowrap("", 12, colors::muted(), this));
  // A fixed label width makes the values of every row start at the same x.
  label_->setFixedWidth(84);
  label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  value_ = new MiddleElidedLabel(this);
  value_->setFont(pixel_font(font(), 12));
  QPalette palette = value_->palette();
  palette.setColor(QPalette::WindowText, colors::foreground());
  value_->setPalette(palette);
  copy_button_ = new IconTextButton(AppIcon::Copy, 13, "", this);
  copy_button_->hide();
  copy_button_->set_on_click([this] {
    // Reads spec_ at click time, so a reused row copies the string of its current spec.
    if (spec_.copy && copy_) copy_(*spec_.copy);
  });
  layout->addWidget(label_, 0, Qt::AlignTop);
  layout->addWidget(value_, 1, Qt::AlignTop);
  layout->addWidget(copy_button_, 0, Qt::AlignTop);
}

void DetailRow::set_spec(const DetailRowSpec& spec) {
  // An identical spec returns at once; otherwise only the label, value or copy button that differs
  // is touched.
  if (spec == spec_) return;
  if (spec.label != spec_.label) label_->setText(QString::fromStdString(spec.label));
  if (spec.value != spec_.value) value_->set_text(QString::fromStdString(spec.value));
  if (spec.copy != spec_.copy) {
    // With no copy string the object name is cleared and the button hidden.
    copy_button_->setObjectName(spec.copy ? QString::fromStdString("copy-" + *spec.copy) : QString());
    copy_button_->setVisible(spec.copy.has_value());
  }
  // Stored last because the comparisons above need the previous spec.
  spec_ = spec;
}

// --- divided list ----------------------------------------------------------------

DetailList::DetailList(std::function<void(const std::string&)> copy, QWidget* tail, QWidget* parent)
    : QWidget(parent), copy_(std::move(copy)), tail_(tail), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // Reparented so the tail is laid out, and destroyed, with the list.
  if (tail_) tail_->setParent(this);
  arrange();
}

void DetailList::set_rows(const std::vector<DetailRowSpec>& specs) {
  // Measured before the loops below change rows_.size().
  const bool count_changed = specs.size() != rows_.size();
  while (rows_.size() < specs.size()) rows_.push_back(new DetailRow(copy_, this));
  while (rows_.size() > specs.size()) {
    // Possibly the row whose copy button is being handled: deleted later.
    rows_.back()->hide();
    rows_.back()->deleteLater();
    rows_.pop_back();
  }
  // Every row gets its spec; set_spec skips the ones unchanged.
  for (std::size_t i = 0; i < specs.size(); ++i) rows_[i]->set_spec(specs[i]);
  // With the same count the same widgets keep their places, so only a count change needs a new
  // layout.
  if (count_changed) arrange();
}

void DetailList::arrange() {
  while (layout_->count() > 0) delete layout_->takeAt(0);
  std::vector<QWidget*> items(rows_.begin(), rows_.end());
  if (tail_) items.push_back(tail_);
  // One hairline between neighbours: three rows and a tail make four items and three lines; no
  // items, no lines.
  const std::size_t lines_needed = items.empty() ? 0 : items.size() - 1;
  while (lines_.size() < lines_needed) lines_.push_back(hairline_widget(this));
  while (lines_.size() > lines_needed) {
    // Surplus hairlines are deleted at once, unlike rows, which are deleted later.
    delete lines_.back();
    lines_.pop_back();
  }
  // Interleaves item, line, item…; show() is needed because a child created after its parent is
  // shown stays hidden until shown.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      layout_->addWidget(lines_[i - 1]);
      lines_[i - 1]->show();
    }
    layout_->addWidget(items[i]);
    items[i]->show();
  }
}

// --- message and image -----------------------------------------------------------

MessageBox::MessageBox(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("preview-message"));
  setMinimumHeight(200);
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setContentsMargins(12, 0, 12, 0);
  setFont(pixel_font(font(), 12));
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, colors::muted());
  setPalette(palette);
}

void MessageBox::set_message(const std::string& message) {
  const QString text = QString::fromStdString(message);
  // setText only on a real change avoids a relayout of the label.
  if (text != this->text()) setText(text);
}

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("preview-image"));
  setFixedHeight(340);
}

void ImageBox::set_image(QImage image) {
  image_ = std::move(image);
  update();
}

QRectF ImageBox::image_rect() const {
  if (image_.isNull()) return {};
  // deviceIndependentSize divides by the device pixel ratio, and KeepAspectRatio fits either way:
  // a 1000×500 image in a 300×340 box becomes 300×150, drawn 95 px from the top.
  const QSizeF size = image_.deviceIndependentSize().scaled(QSizeF(rect().size()), Qt::KeepAspectRatio);
  return {(width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()};
}

void ImageBox::paintEvent(QPaintEvent*) {
  // A null image paints nothing, leaving the box empty.
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(image_rect(), image_);
}

}  // namespace ostrel
