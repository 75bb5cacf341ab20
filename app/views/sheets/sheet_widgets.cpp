#include "app/views/sheets/sheet_widgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStyleOption>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "app/state/app_state.h"
#include "app/views/actions.h"
#include "app/views/sheet_host.h"
#include "app/views/style.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"
#include "assets/app_icon.h"

namespace ostrel {

namespace {

// Buttons and dropdowns keep 1 px around their face for the shadow.
constexpr int kShadowMargin = 1;
constexpr int kSheetPadding = 24;
constexpr int kButtonHeight = 22;
constexpr int kButtonMinWidth = 64;
constexpr int kButtonPadding = 12;
constexpr int kDropdownHeight = 22;
constexpr int kInputHeight = 24;

// One shadow: black at 25 %, 0.5 px down, blurred over 1 px (drawn as a soft
// ring and the offset shape).
void paint_shadow(QPainter& painter, const QRectF& face, qreal radius) {
  painter.setPen(Qt::NoPen);
  const QRectF offset = face.translated(0, 0.5);
  painter.setBrush(hsla(0, 0, 0, 0.12));
  painter.drawRoundedRect(offset.adjusted(-0.75, -0.75, 0.75, 0.75), radius + 0.75, radius + 0.75);
  painter.setBrush(hsla(0, 0, 0, 0.25));
  painter.drawRoundedRect(offset, radius, radius);
}

// The keyboard focus, drawn just outside a face.
void paint_focus_ring(QPainter& painter, const QRectF& face, qreal radius) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(hsla(210.12, 1, 0.72, 0.95), 1));
  painter.drawRoundedRect(face.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
}

bool is_enter(const QKeyEvent& event) { return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter; }

// The dropdowns' chevron, centred in `chip` on whole device pixels. Its
// picture is the same in every dropdown: it is drawn from the vector file
// once per pixel ratio, not on every paint.
void paint_chevron(QPainter& painter, const QRectF& chip) {
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QString key = QStringLiteral("ostrel-dropdown-chevron@%1").arg(ratio);
  static const QSizeF box = app_icon(AppIcon::ChevronDown, 8, Qt::white).box();
  QPixmap picture;
  if (!QPixmapCache::find(key, &picture)) {
    picture = app_icon(AppIcon::ChevronDown, 8, hsla(0, 0, 1, 0.95)).pixmap(ratio);
    QPixmapCache::insert(key, picture);
  }
  const QPointF centred = chip.center() - QPointF(box.width() / 2, box.height() / 2);
  painter.drawPixmap(QPointF(std::round(centred.x() * ratio) / ratio, std::round(centred.y() * ratio) / ratio),
                     picture);
}

}  // namespace

std::uint64_t read_dropdown_argument(std::string_view arg) {
  if (arg.starts_with('+')) arg.remove_prefix(1);
  if (arg.empty()) return 0;
  std::uint64_t value = 0;
  const char* end = arg.data() + arg.size();
  // from_chars takes no sign for an unsigned value and reports an overflow.
  const auto [at, error] = std::from_chars(arg.data(), end, value);
  if (error != std::errc() || at != end) return 0;
  return value;
}

void close_sheet_action(AppState& state) { state.close_sheet(); }

// --- SheetFrame ----------------------------------------------------------------

SheetFrame::SheetFrame(const std::string& element_id, const std::string& title, int gap, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QString::fromStdString(element_id));
  setFocusPolicy(Qt::StrongFocus);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(kSheetPadding, kSheetPadding, kSheetPadding, kSheetPadding);
  column_->setSpacing(gap);
  if (!title.empty()) {
    QLabel* heading = section_title(title, this);
    heading->setObjectName(QStringLiteral("sheet-title"));
    heading->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column_->addWidget(heading);
  }
}

void SheetFrame::fit_card() {
  auto* card = qobject_cast<SheetCard*>(parentWidget());
  auto* overlay = card ? qobject_cast<SheetOverlay*>(card->parentWidget()) : nullptr;
  if (overlay) overlay->lay_out();
}

void SheetFrame::apply_opening_focus() { setFocus(Qt::OtherFocusReason); }

bool SheetFrame::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The layout has taken the rows' new sizes: the card follows.
  if (event->type() == QEvent::LayoutRequest) fit_card();
  return handled;
}

void SheetFrame::keyPressEvent(QKeyEvent* event) {
  // A line edit hands Return on after acting on it; it ends here.
  if (is_enter(*event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SheetFrame::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (opening_focus_posted_) return;
  opening_focus_posted_ = true;
  // After the host has shown the card and placed its own focus.
  QMetaObject::invokeMethod(this, [this] { apply_opening_focus(); }, Qt::QueuedConnection);
}

// --- SheetButton ---------------------------------------------------------------

SheetButton::SheetButton(const std::string& element_id, const std::string& label, bool primary,
                         std::function<void()> on_click, QWidget* parent)
    : Clickable(QString::fromStdString(element_id), std::move(on_click), parent),
      label_(QString::fromStdString(label)),
      primary_(primary),
      text_color_(hsla(0, 0, 1, 0.92)) {
  setFont(pixel_font(font(), 13));
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
}

void SheetButton::set_text_color(const QColor& color) {
  text_color_ = color;
  update();
}

QSize SheetButton::sizeHint() const {
  const int text = fontMetrics().horizontalAdvance(label_);
  return {std::max(kButtonMinWidth, text + 2 * kButtonPadding) + 2 * kShadowMargin, kButtonHeight + 2 * kShadowMargin};
}

QRectF SheetButton::face() const {
  return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void SheetButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (pressed()) painter.setOpacity(0.8);
  const QRectF box = face();
  const bool inert = inert_, primary = primary_, focus = hasFocus();
  paint_cached(painter, size(), QStringLiteral("ostrel-sheet-button-%1%2%3").arg(inert).arg(primary).arg(focus),
               [&](QPainter& under) {
                 paint_shadow(under, box, 6);
                 under.setBrush(inert ? hsla(0, 0, 1, 0.08) : primary ? hsla(210.12, 1, 0.5196) : hsla(0, 0, 1, 0.18));
                 under.drawRoundedRect(box, 6, 6);
                 if (focus) paint_focus_ring(under, box, 6);
               });
  painter.setPen(inert_ ? hsla(0, 0, 1, 0.30) : text_color_);
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, label_);
}

void SheetButton::set_inert(bool inert) {
  if (inert == inert_) return;
  inert_ = inert;
  cancel_press();
  update();
}

void SheetButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    event->accept();
    if (!inert_) click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SheetButton::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void SheetButton::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

// --- SheetInput ----------------------------------------------------------------

SheetInput::SheetInput(const std::string& element_id, const Options& options, QWidget* parent)
    : QWidget(parent),
      text_(QString::fromStdString(options.initial)),
      placeholder_(QString::fromStdString(options.placeholder)),
      masked_(options.masked),
      // Kept, not set on the input: setting a widget's font costs a style
      // sheet look-up, and only the line edit shows it.
      text_font_(pixel_font(font(), options.text_pixels)) {
  setObjectName(QString::fromStdString(element_id));
  setFixedSize(options.width, kInputHeight);
  // Until the line edit is made, the input stands in its place for Tab and
  // clicks, and hands them on to it.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::IBeamCursor);
}

QLineEdit* SheetInput::line_edit() {
  if (edit_) return edit_;
  // The box is the only frame: the theme turns the line edit's own
  // background, border and focus border off (a style sheet per input would
  // cost each its own style to build and polish).
  edit_ = new QLineEdit(this);
  edit_->setObjectName(objectName());
  edit_->setFrame(false);
  edit_->setFont(text_font_);
  edit_->setPlaceholderText(placeholder_);
  if (masked_) edit_->setEchoMode(QLineEdit::Password);
  if (!text_.isEmpty()) edit_->setText(text_);
  text_.clear();
  edit_->setGeometry(edit_rect());
  // The line edit takes the input's place in the Tab order. The policy is
  // set before the proxy: set after, it would pass on to the line edit.
  QWidget::setTabOrder(this, edit_);
  setFocusPolicy(Qt::NoFocus);
  setFocusProxy(edit_);
  unsetCursor();
  edit_->show();
  return edit_;
}

QString SheetInput::text() const { return edit_ ? edit_->text() : text_; }

void SheetInput::set_text(const QString& text) {
  if (edit_) {
    edit_->setText(text);
    return;
  }
  text_ = text;
  update();
}

QRect SheetInput::edit_rect() const { return rect().adjusted(2, 0, -2, 0); }

void SheetInput::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QSize size = this->size();
  paint_cached(painter, size, QStringLiteral("ostrel-sheet-input"), [size](QPainter& box) {
    box.setPen(QPen(hsla(0, 0, 1, 0.13), 1));
    box.setBrush(hsla(0, 0, 0, 0.2));
    box.drawRoundedRect(QRectF(QPointF(), size).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
  });
  if (edit_) return;
  paint_text(painter);
  if (!edit_scheduled_) {
    // A timer started now fires on a later turn than this paint.
    edit_scheduled_ = true;
    QTimer::singleShot(0, this, [this] { (void)line_edit(); });
  }
}

// The text as an unfocused frameless line edit draws it: its line centred
// in the contents box; text that fits at the side its direction starts
// from, longer text scrolled to show its end (where the caret starts); the
// placeholder cut with "…".
void SheetInput::paint_text(QPainter& painter) const {
  constexpr int kLineMargin = 2;  // the line edit's own, left and right of its line
  const QRect edit = edit_rect();
  const QRect contents = edit.adjusted(kSheetInputTextPadding, 0, -kSheetInputTextPadding, 0);
  const QFontMetrics metrics(text_font_);
  const bool placeholder = text_.isEmpty();
  if (placeholder && placeholder_.isEmpty()) return;
  const int line_height = std::max(metrics.boundingRect(placeholder ? placeholder_ : text_).height(), metrics.height());
  const int top = contents.y() + (contents.height() - line_height + 1) / 2;
  const QRect line(contents.x() + kLineMargin, top, contents.width() - 2 * kLineMargin, line_height);
  painter.save();
  painter.setClipRect(contents);
  if (placeholder) {
    const Qt::LayoutDirection direction = placeholder_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    painter.setFont(text_font_);
    // The theme's line edit rule gives the text colour, and Qt draws the
    // placeholder in it at half alpha.
    QColor faded = colors::foreground();
    faded.setAlpha(128);
    painter.setPen(faded);
    painter.setLayoutDirection(direction);
    painter.drawText(line, QStyle::visualAlignment(direction, Qt::AlignLeft) | Qt::AlignVCenter,
                     metrics.elidedText(placeholder_, Qt::ElideRight, line.width()));
    painter.restore();
    return;
  }
  QString shown = text_;
  if (masked_) {
    QStyleOption option;
    option.initFrom(this);
    option.fontMetrics = metrics;
    shown.fill(QChar(char16_t(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, this))));
  }
  // Control characters, line breaks and object markers show as spaces.
  for (QChar& c : shown)
    if ((c.unicode() < 0x20 && c.unicode() != 0x09) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
        c == QChar::ObjectReplacementCharacter)
      c = QChar(0x20);
  QTextLayout layout(shown, text_font_);
  QTextOption text_option = layout.textOption();
  text_option.setFlags(QTextOption::IncludeTrailingSpaces);
  layout.setTextOption(text_option);
  layout.beginLayout();
  const QTextLine text_line = layout.createLine();
  layout.endLayout();
  const int width_used = qRound(text_line.naturalTextWidth()) + 1;
  int scroll = 0;
  if (width_used <= line.width()) {
    if (text_.isRightToLeft()) scroll = width_used - line.width() + 1;
  } else {
    scroll = std::max(0, qRound(text_line.cursorToX(shown.size())) - line.width() + 1);
  }
  painter.setPen(colors::foreground());
  layout.draw(&painter, line.topLeft() - QPoint(scroll, qRound(text_line.ascent()) - metrics.ascent()), {}, contents);
  painter.restore();
}

void SheetInput::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  line_edit()->setFocus(event->reason());
}

// A press that reaches the input itself (before its line edit was made, or
// on the two pixels beside it) and the rest of that press go to the line
// edit, which places the caret, selects or pastes as for its own.
void SheetInput::mousePressEvent(QMouseEvent* event) {
  line_edit()->setFocus(Qt::MouseFocusReason);
  forward_mouse(event);
}
void SheetInput::mouseMoveEvent(QMouseEvent* event) { forward_mouse(event); }
void SheetInput::mouseReleaseEvent(QMouseEvent* event) { forward_mouse(event); }
void SheetInput::mouseDoubleClickEvent(QMouseEvent* event) { forward_mouse(event); }

void SheetInput::contextMenuEvent(QContextMenuEvent* event) {
  QContextMenuEvent forwarded(event->reason(), line_edit()->mapFrom(this, event->pos()), event->globalPos(),
                              event->modifiers());
  QCoreApplication::sendEvent(edit_, &forwarded);
}

void SheetInput::forward_mouse(QMouseEvent* event) {
  if (!edit_) return;
  QMouseEvent forwarded(event->type(), edit_->mapFrom(this, event->position()), event->scenePosition(),
                        event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                        event->pointingDevice());
  QCoreApplication::sendEvent(edit_, &forwarded);
}

void SheetInput::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (edit_) edit_->setGeometry(edit_rect());
}

// --- SheetDropdown -------------------------------------------------------------

SheetDropdown::SheetDropdown(const std::string& element_id, std::string command, int width, QWidget* parent)
    : QWidget(parent), command_(std::move(command)), width_(width) {
  setObjectName(QString::fromStdString(element_id));
  setFont(pixel_font(font(), 13));
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
}

void SheetDropdown::set_state(const std::string& selected_label, std::vector<std::string> options, bool enabled) {
  const QString selected = QString::fromStdString(selected_label);
  if (selected == selected_ && options == options_ && enabled == isEnabled()) return;
  selected_ = selected;
  options_ = std::move(options);
  setEnabled(enabled);
  update();
}

QSize SheetDropdown::sizeHint() const { return {width_ + 2 * kShadowMargin, kDropdownHeight + 2 * kShadowMargin}; }

QRectF SheetDropdown::face() const {
  return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

QRectF SheetDropdown::label_rect() const {
  const QRectF box = face();
  // 8 px padding on the left; the 16 px chip and 3 px padding on the right.
  return QRectF(box.left() + 8, box.top(), std::max(0.0, box.width() - 8 - 16 - 3), box.height());
}

QString SheetDropdown::shown_label() const {
  return fontMetrics().elidedText(selected_, Qt::ElideRight, static_cast<int>(label_rect().width()));
}

void SheetDropdown::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled(), focus = hasFocus();
  const QRectF box = face();
  const QRectF chip(box.right() - 3 - 16, box.center().y() - 8, 16, 16);
  paint_cached(painter, size(), QStringLiteral("ostrel-sheet-dropdown-%1%2").arg(enabled).arg(focus),
               [&](QPainter& under) {
                 paint_shadow(under, box, 5);
                 under.setBrush(enabled ? hsla(0, 0, 1, 0.16) : hsla(0, 0, 1, 0.07));
                 under.drawRoundedRect(box, 5, 5);
                 if (focus) paint_focus_ring(under, box, 5);
                 under.setPen(Qt::NoPen);
                 under.setBrush(enabled ? hsla(210.12, 1, 0.5196) : hsla(0, 0, 1, 0.1));
                 under.drawRoundedRect(chip, 4, 4);
               });
  painter.setPen(enabled ? hsla(0, 0, 1, 0.9) : hsla(0, 0, 1, 0.35));
  painter.drawText(label_rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown_label());
  paint_chevron(painter, chip);
}

void SheetDropdown::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) open_menu(event->position().toPoint());
}

void SheetDropdown::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || is_enter(*event) || event->key() == Qt::Key_Down) {
    event->accept();
    open_menu(face().bottomLeft().toPoint());
    return;
  }
  QWidget::keyPressEvent(event);
}

void SheetDropdown::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void SheetDropdown::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void SheetDropdown::open_menu(const QPoint& local_position) {
  if (!isEnabled()) return;
  // A child of the dropdown, so a closing sheet takes it along.
  if (!menu_) {
    menu_ = new QMenu(this);
    menu_->setObjectName(objectName() + QStringLiteral("-menu"));
  }
  menu_->clear();
  for (std::size_t i = 0; i < options_.size(); ++i) {
    QAction* item = menu_->addAction(QString::fromStdString(options_[i]));
    connect(item, &QAction::triggered, this,
            [this, i] { dispatch_menu_cmd(this, menu_cmd(command_, std::to_string(i))); });
  }
  menu_->popup(mapToGlobal(local_position));
}

// --- sheet_footer --------------------------------------------------------------

QWidget* sheet_footer(const std::vector<QWidget*>& left, const std::vector<QWidget*>& right, int width,
                      QWidget* parent) {
  auto* footer = new QWidget(parent);
  footer->setObjectName(QStringLiteral("sheet-footer"));
  footer->setFixedWidth(width);
  footer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(0, 0, 0, 0);
  // The buttons' shadow margins make up the rest of the 10 px between faces.
  row->setSpacing(10 - 2 * kShadowMargin);
  for (QWidget* widget : left) row->addWidget(widget, 0, Qt::AlignVCenter);
  row->addStretch(1);
  for (QWidget* widget : right) row->addWidget(widget, 0, Qt::AlignVCenter);
  if (left.empty() && right.empty()) footer->setFixedHeight(kButtonHeight + 2 * kShadowMargin);
  return footer;
}

}  // namespace ostrel
