/*
 * Draws the two notification kinds. ToastWidget is a rounded card with a success or alert icon, up
 * to three wrapped lines of text and a close mark. FlashBubble is a single-line rounded bubble
 * that lets every mouse event through. The main window sizes a toast by calling preferred_width
 * and then height_for; both wrap exactly as paintEvent does, so the measured height fits what is
 * drawn. Both opacity setters repaint only when the value changes.
 */
#include "app/views/notification_widgets.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "app/views/style.h"
#include "app/views/widgets/painting.h"
#include "assets/app_icon.h"

namespace ostrel {

namespace {

constexpr int kPadLeft = 12;
constexpr int kPadRight = 10;
constexpr int kPadY = 9;
constexpr int kIconBox = 16;
constexpr int kTextGap = 8;
constexpr int kCloseGap = 10;
constexpr int kCloseWidth = 14;
constexpr int kMaxLines = 3;
// Everything across a toast except its text, borders included: 1 + 12 + 16 + 8 + 10 + 14 + 10 + 1
// = 72 px.
constexpr int kChrome = 1 + kPadLeft + kIconBox + kTextGap + kCloseGap + kCloseWidth + kPadRight + 1;

// The close element: a click dismisses the toast and goes no further.
class ToastClose final : public Clickable {
 public:
  // The object name carries the toast's id, so each close mark can be told apart from the others.
  ToastClose(std::uint64_t id, std::function<void()> on_click, QWidget* parent)
      : Clickable(QStringLiteral("toast-x-%1").arg(id), std::move(on_click), parent) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void pressed_changed() override {}  // drawn the same while pressed
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The icon file drawn 11.8 px square: 10 nominal at the icons' 1.18.
    app_icon(AppIcon::X, 10.0f, colors::muted()).paint(painter, QRectF(rect()));
  }
};

// `text` broken into lines `width` wide, the way the card shows it: at word
// boundaries, inside a word only when it is longer than a line, and at the
// text's own line feeds.
class WrappedText {
 public:
  WrappedText(const QString& text, const QFont& font, int width) {
    QString shown = text;
    // QTextLayout breaks lines at QChar::LineSeparator, so each line feed is turned into one.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_.setText(shown);
    layout_.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    layout_.beginLayout();
    while (true) {
      QTextLine line = layout_.createLine();
      if (!line.isValid()) break;
      // Clamped to at least 1, so a zero or negative width never reaches setLineWidth.
      line.setLineWidth(std::max(width, 1));
    }
    layout_.endLayout();
  }
  // Empty text still counts as one line, so the card keeps at least one line's height.
  int lines() const { return std::max(layout_.lineCount(), 1); }
  // The first `count` lines, stacked `spacing` apart from `top_left`.
  void draw(QPainter& painter, QPointF top_left, int count, qreal spacing) const {
    for (int i = 0; i < std::min(count, layout_.lineCount()); ++i) {
      const QTextLine line = layout_.lineAt(i);
      // Subtracting line.y() discards the layout's own line positions, so the lines sit exactly
      // spacing apart from top_left.
      line.draw(&painter, QPointF(top_left.x(), top_left.y() + i * spacing - line.y()));
    }
  }

 private:
  QTextLayout layout_;
};

}  // namespace

ToastWidget::ToastWidget(std::uint64_t id, const std::string& text, bool success, QWidget* parent)
    : Clickable(QStringLiteral("toast-%1").arg(id), {}, parent),
      text_(QString::fromStdString(text)),
      success_(success) {
  setCursor(Qt::PointingHandCursor);
  close_ = new ToastClose(id, [this] { click(); }, this);
}

QFont ToastWidget::text_font() const { return pixel_font(font(), 12); }

int ToastWidget::preferred_width(int room) const {
  const int text_width = QFontMetrics(text_font()).horizontalAdvance(text_) + 1;
  // Example: 200 px of text gives 201 + 72 = 273, then clamped between 73 and the smaller of room
  // and kMaxWidth.
  return std::clamp(text_width + kChrome, kChrome + 1, std::min(room, kMaxWidth));
}

int ToastWidget::height_for(int width) const {
  const QFontMetrics metrics(text_font());
  // Wraps at the same text width paintEvent uses, the card width minus kChrome, and caps the count
  // at three lines.
  const int lines = std::min(WrappedText(text_, text_font(), width - kChrome).lines(), kMaxLines);
  // Example: two lines at 15 px spacing give 2 + 18 + max(30, 16) = 50 px. A single line shorter
  // than the 16-px icon takes the icon's height.
  return 2 + 2 * kPadY + std::max(lines * metrics.lineSpacing(), kIconBox);
}

QRect ToastWidget::text_rect() const {
  const int left = 1 + kPadLeft + kIconBox + kTextGap;
  return QRect(left, 1 + kPadY, width() - kChrome, height() - 2 - 2 * kPadY);
}

void ToastWidget::set_opacity(float opacity) {
  // An unchanged opacity skips the repaint; lay_out_toasts sets it on every frame.
  if (opacity == opacity_) return;
  opacity_ = opacity;
  update();
}

void ToastWidget::resizeEvent(QResizeEvent*) {
  // The close mark is 14 px square, 10 px inside the right border and centred vertically.
  close_->setGeometry(width() - 1 - kPadRight - kCloseWidth, (height() - kCloseWidth) / 2, kCloseWidth, kCloseWidth);
}

void ToastWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  painter.setPen(QPen(hsla(0, 0, 1, 0.08), 1));
  painter.setBrush(colors::card());
  // The half-pixel inset puts the 1-pixel outline on pixel centres.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

  const QRectF mark(1 + kPadLeft, 0, kIconBox, height());
  if (success_)
    app_icon(AppIcon::InfoFill, 14, colors::accent()).paint(painter, mark);
  else
    app_icon(AppIcon::TriangleAlertFill, 14, colors::failure()).paint(painter, mark);

  painter.setFont(text_font());
  painter.setPen(colors::foreground());
  const QRect area = text_rect();
  // Whole lines from the first on; a longer text stops after the third
  // instead of being centred in the card and sliced at both ends.
  const WrappedText wrapped(text_, text_font(), area.width());
  const int shown = std::min(wrapped.lines(), kMaxLines);
  const int spacing = QFontMetrics(text_font()).lineSpacing();
  // The clip keeps a partly drawn line from spilling into the padding.
  painter.setClipRect(area);
  // The shown lines are centred as a block: one 15-px line in a 40-px area starts 12.5 px down.
  wrapped.draw(painter, QPointF(area.left(), area.top() + (area.height() - shown * spacing) / 2.0), shown, spacing);
}

FlashBubble::FlashBubble(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("flash"));
  // The bubble never blocks clicks on what lies under it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFont(pixel_font(font(), 11));
}

void FlashBubble::set_text(const std::string& text) {
  text_ = QString::fromStdString(text);
  update();
}

void FlashBubble::set_opacity(float opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  update();
}

void FlashBubble::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  painter.setPen(QPen(hsla(0, 0, 1, 0.08), 1));
  painter.setBrush(colors::card());
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.setPen(colors::foreground());
  // One line, centred, with 10 px of padding on each side; the main window sizes the bubble to its
  // text plus those 20 px.
  painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace ostrel
