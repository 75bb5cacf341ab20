/*
 * Painting helpers: fonts at a pixel size, shapes drawn once into a cached pixmap and reused, and
 * progress bars built from a bordered track, a glow and a rounded fill. progress_bar only centres
 * a 4-pixel track in its box and hands it to paint_progress_track, which paints paint_glow under
 * the fill.
 */
#include "app/views/widgets/painting.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QString>
#include <algorithm>

namespace ostrel {

QFont pixel_font(const QFont& base, int pixels, std::optional<QFont::Weight> weight) {
  QFont font = base;
  font.setPixelSize(pixels);
  if (weight) font.setWeight(*weight);
  return font;
}

void paint_cached(QPainter& painter, QSize size, const QString& key, const std::function<void(QPainter&)>& draw) {
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Size and pixel ratio join the key, as "tick@16x16@2", so one key at two sizes or ratios keeps
  // two pictures.
  const QString full = QStringLiteral("%1@%2x%3@%4").arg(key).arg(size.width()).arg(size.height()).arg(ratio);
  QPixmap picture;
  if (!QPixmapCache::find(full, &picture)) {
    picture = QPixmap(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
      // Scoped so this painter ends before the pixmap is stored and drawn.
      QPainter into(&picture);
      into.setRenderHint(QPainter::Antialiasing);
      draw(into);
    }
    QPixmapCache::insert(full, picture);
  }
  painter.drawPixmap(0, 0, picture);
}

void paint_glow(QPainter& painter, const QRectF& shape, double radius, const QColor& color, double blur) {
  if (blur <= 0 || color.alpha() == 0) return;
  painter.save();
  painter.setPen(Qt::NoPen);
  // Rings of falling alpha, a cheap stand-in for a Gaussian blur.
  const int steps = std::max(2, static_cast<int>(blur));
  // Outermost ring first, so the smaller, denser rings land over it. With blur 6 there are six
  // rings growing 6 down to 1 pixels; the outermost gets 1/108 of the colour's alpha and the
  // innermost 1/3.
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
  // A fraction of 0 or below leaves only the border.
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

}  // namespace ostrel
