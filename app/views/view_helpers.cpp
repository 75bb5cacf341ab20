/*
 * Builds the labels the views share and the text cutting they rely on. Every label goes through
 * style_label, which sets a rounded pixel font size and puts the colour in the palette. The
 * one-line label draws itself elided at the end. elide_middle cuts only at the grapheme boundaries
 * that QTextBoundaryFinder finds. text_width rounds a fractional advance up, and text_tooltip
 * shows or hides the tooltip depending on whether the text is empty.
 */
#include "app/views/view_helpers.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/views/style.h"

namespace ostrel {

namespace {

void style_label(QLabel& label, double pixel_size, const QColor& color) {
  QFont font = label.font();
  // Rounds to the nearest pixel for non-negative sizes: 13.5 gives 14 and 13.4 gives 13.
  font.setPixelSize(static_cast<int>(pixel_size + 0.5));
  label.setFont(font);
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  label.setPalette(palette);
}

// Positions between grapheme clusters, 0 and text.size() included.
std::vector<int> grapheme_boundaries(const QString& text) {
  std::vector<int> out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  // toNextBoundary returns -1 past the last boundary, which ends the loop. Position 0 is pushed
  // first, so out is never empty, even for empty text.
  for (int at = 0; at >= 0; at = static_cast<int>(finder.toNextBoundary())) out.push_back(at);
  // Appends the end when the finder did not report it, so the last cut always reaches text.size().
  if (out.back() != text.size()) out.push_back(static_cast<int>(text.size()));
  return out;
}

}  // namespace

QLabel* text_label(const std::string& text, double pixel_size, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setWordWrap(true);
  style_label(*label, pixel_size, color);
  return label;
}

QLabel* text_label_nowrap(const std::string& text, double pixel_size, const QColor& color, QWidget* parent) {
  auto* label = new NoWrapLabel(QString::fromStdString(text), parent);
  style_label(*label, pixel_size, color);
  return label;
}

QLabel* section_title(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  style_label(*label, 18, colors::foreground());
  return label;
}

QString elide_middle(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  const QString ellipsis = QStringLiteral("\u2026");
  const int room = width - metrics.horizontalAdvance(ellipsis);
  if (room <= 0) return ellipsis;
  // For example, width 100 with a 10-pixel ellipsis leaves room 90: the start may take up to 60
  // pixels and the end up to 30.
  const int start_room = room * 2 / 3;
  const int end_room = room - start_room;
  const std::vector<int> cuts = grapheme_boundaries(text);

  std::size_t head = 0;  // index into cuts: keep text[0, cuts[head])
  while (head + 1 < cuts.size() && metrics.horizontalAdvance(text.left(cuts[head + 1])) <= start_room) ++head;
  // The tail grows leftwards while it fits, staying at least one cut past head, so the kept start
  // and end never overlap. When not even one whole cluster fits, that side keeps nothing.
  std::size_t tail = cuts.size() - 1;  // keep text[cuts[tail], end)
  while (tail > head + 1 && metrics.horizontalAdvance(text.mid(cuts[tail - 1])) <= end_room) --tail;
  return text.left(cuts[head]) + ellipsis + text.mid(cuts[tail]);
}

void text_tooltip(const QPoint& global_pos, const std::string& text, QWidget* owner, const QRect& area) {
  if (text.empty()) {
    QToolTip::hideText();
    return;
  }
  QToolTip::showText(global_pos, QString::fromStdString(text), owner, area);
}

NoWrapLabel::NoWrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// A zero minimum width lets layouts shrink the label freely while it keeps one text line of
// height; shown_text cuts whatever no longer fits.
QSize NoWrapLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QString NoWrapLabel::shown_text() const {
  // paintEvent draws exactly this string, so the text a test reads is the text on screen.
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void NoWrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  // TextSingleLine turns any newline in the text into a space instead of a line break.
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shown_text());
}

int text_width(const QFont& font, const QString& text) {
  // An advance of 40.2 gives 41, where the rounded QFontMetrics advance would give 40.
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

}  // namespace ostrel
