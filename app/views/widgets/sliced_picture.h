#pragma once
// A large rounded shape painted from a small picture of it, in nine slices.

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <optional>

class QPainter;

namespace ostrel {

// Paints `small` (a small shape's picture, corners `corner` wide and a middle
// `middle` wide) over `to`: the corners as they are, the edges stretched
// from its middle row and column; the middle itself only when `centre` has
// a colour to fill it with. Why: a picture at each new size costs more than
// the rest of a frame, and a small one holds every size's corners and edges.
void paint_slices(QPainter& painter, const QRectF& to, const QPixmap& small, qreal corner, qreal middle, qreal ratio,
                  std::optional<QColor> centre);

}  // namespace ostrel
