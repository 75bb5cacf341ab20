#include "app/views/widgets/sliced_picture.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Why bands: Qt hands a draw of more than about a hundred lines to its
// thread pool, and waking the threads costs more than a thin edge.
constexpr qreal kEdgeBandLines = 64;

}  // namespace

void paint_slices(QPainter& painter, const QRectF& to, const QPixmap& small, qreal corner, qreal middle, qreal ratio,
                  std::optional<QColor> centre) {
  const qreal xs[4] = {to.left(), to.left() + corner, std::max(to.left() + corner, to.right() - corner), to.right()};
  const qreal ys[4] = {to.top(), to.top() + corner, std::max(to.top() + corner, to.bottom() - corner), to.bottom()};
  const qreal from[4] = {0, corner * ratio, (corner + middle) * ratio, (2 * corner + middle) * ratio};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      const QRectF target(xs[column], ys[row], xs[column + 1] - xs[column], ys[row + 1] - ys[row]);
      if (row == 1 && column == 1) {
        if (centre) painter.fillRect(target, *centre);
        continue;
      }
      const QRectF source(from[column], from[row], from[column + 1] - from[column], from[row + 1] - from[row]);
      if (row != 1) {
        painter.drawPixmap(target, small, source);
        continue;
      }
      // The side edges in bands that meet between device rows; their source
      // is the same on every line, so the bands meet without a seam.
      for (qreal line = std::floor(target.top() * ratio); line < target.bottom() * ratio; line += kEdgeBandLines) {
        const qreal top = std::max(target.top(), line / ratio);
        const qreal bottom = std::min(target.bottom(), (line + kEdgeBandLines) / ratio);
        painter.drawPixmap(QRectF(target.left(), top, target.width(), bottom - top), small, source);
      }
    }
}

}  // namespace ostrel
