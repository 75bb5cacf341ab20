#include "app/views/view_helpers.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmapCache>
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
  for (int at = 0; at >= 0; at = static_cast<int>(finder.toNextBoundary())) out.push_back(at);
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
  const int start_room = room * 2 / 3;
  const int end_room = room - start_room;
  const std::vector<int> cuts = grapheme_boundaries(text);

  std::size_t head = 0;  // index into cuts: keep text[0, cuts[head])
  while (head + 1 < cuts.size() && metrics.horizontalAdvance(text.left(cuts[head + 1])) <= start_room) ++head;
  std::size_t tail = cuts.size() - 1;  // keep text[cuts[tail], end)
  while (tail > head + 1 && metrics.horizontalAdvance(text.mid(cuts[tail - 1])) <= end_room) --tail;
  return text.left(cuts[head]) + ellipsis + text.mid(cuts[tail]);
}

void paint_glow(QPainter& painter, const QRectF& shape, double radius, const QColor& color, double blur) {
  if (blur <= 0 || color.alpha() == 0) return;
  painter.save();
  painter.setPen(Qt::NoPen);
  // Rings of falling alpha, a cheap stand-in for a Gaussian blur.
  const int steps = std::max(2, static_cast<int>(blur));
  for (int i = steps; i >= 1; --i) {
    const double grow = blur * i / steps;
    QColor ring = color;
    const double weight = 1.0 - static_cast<double>(i - 1) / steps;
    ring.setAlphaF(static_cast<float>(color.alphaF() * weight * weight / steps * 2));
    painter.setBrush(ring);
    const QRectF r = shape.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2);
    painter.drawRoundedRect(r, radius + grow / 2, radius + grow / 2);
  }
  painter.restore();
}

void paint_progress_track(QPainter& painter, const QRectF& track, double fraction, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor border = color;
  border.setAlphaF(color.alphaF() * 0.2f);
  painter.setPen(QPen(border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  const double width = track.width() * std::clamp(fraction, 0.0, 1.0);
  if (width > 0) {
    // Over the track's border, as wide as the fraction of the track.
    const QRectF fill(track.left(), track.top(), width, track.height());
    QColor glow = color;
    glow.setAlphaF(color.alphaF() * 0.8f);
    paint_glow(painter, fill, 2, glow, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(fill, 2, 2);
  }
  painter.restore();
}

void progress_bar(QPainter& painter, const QRectF& outer, double fraction, const QColor& color) {
  const QRectF track(outer.left(), outer.center().y() - 2, outer.width(), 4);
  paint_progress_track(painter, track, fraction, color);
}

void paint_cached(QPainter& painter, QSize size, const QString& key, const std::function<void(QPainter&)>& draw) {
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QString full = QStringLiteral("%1@%2x%3@%4").arg(key).arg(size.width()).arg(size.height()).arg(ratio);
  QPixmap picture;
  if (!QPixmapCache::find(full, &picture)) {
    picture = QPixmap(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
      QPainter into(&picture);
      into.setRenderHint(QPainter::Antialiasing);
      draw(into);
    }
    QPixmapCache::insert(full, picture);
  }
  painter.drawPixmap(0, 0, picture);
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

QSize NoWrapLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QString NoWrapLabel::shown_text() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void NoWrapLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shown_text());
}

QFont pixel_font(const QFont& base, int pixels) {
  QFont font = base;
  font.setPixelSize(pixels);
  return font;
}

int text_width(const QFont& font, const QString& text) {
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

}  // namespace ostrel
