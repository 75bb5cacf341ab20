#pragma once
// Icons as Qt draws them: `app_icon` turns an icon id, a nominal size and a
// colour into an icon box 1.18 × the nominal size (14 px gives a 16.52 px box),
// its strokes and fills in the colour, rendered at the device pixel ratio of
// whatever it is drawn on so it stays crisp on high-density screens.
//
// The box is fixed: it neither grows nor shrinks in a layout, so give the
// widget that shows it a fixed size. One value serves the three ways views
// draw icons:
//
//   toolbar button   button->setIcon(i.icon()); button->setIconSize(i.icon_size());
//   label            label->setPixmap(i.pixmap(label->devicePixelRatioF()));
//                    label->setFixedSize(i.icon_size());
//   delegate paint   i.paint(*painter, icon_cell);  // the box centred in the cell
//
// `icon()` draws the same picture in every QIcon mode and state: a disabled
// look is a different colour, which the caller passes. Use on the UI thread.
//
// Delegates and paint events call `app_icon` for every row and frame, so both
// steps are cached: the parsed picture per (icon, size, colour), and each
// icon's last rendered box per device pixel ratio.

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <memory>
#include <string_view>

#include "assets/icon_ids.h"

class QPainter;
class QSvgRenderer;

namespace ostrel {

class SizedIcon {
 public:
  SizedIcon() = default;

  // The icon's box in logical px: 1.18 × the nominal size, both ways.
  QSizeF box() const { return box_; }
  // The box rounded up to whole logical px, for Qt calls that take a QSize.
  QSize icon_size() const;
  QColor colour() const { return colour_; }
  // False when the id names no embedded icon; such an icon draws nothing.
  bool is_null() const { return renderer_ == nullptr; }

  // Draws the picture scaled to whatever size Qt asks for.
  const QIcon& icon() const { return icon_; }
  // The box at `device_pixel_ratio`: ceil(box × ratio) device px, the ratio
  // set on the pixmap, the picture at the top left at exactly the box size.
  QPixmap pixmap(qreal device_pixel_ratio) const;
  // Draws the box centred in `target` (logical px), on whole device pixels.
  void paint(QPainter& painter, const QRectF& target) const;

 private:
  friend SizedIcon app_icon(AppIcon icon, float size, const QColor& colour);
  static SizedIcon make(AppIcon icon, float size, const QColor& colour);
  struct Rendered;
  // The box rendered at `ratio` device px per logical px, from the cache when
  // it was rendered at that ratio last.
  const QImage& rendered(qreal ratio) const;
  QSizeF box_;
  QColor colour_;
  std::shared_ptr<QSvgRenderer> renderer_;
  std::shared_ptr<Rendered> rendered_;
  QIcon icon_;
};

// `icon` at 1.18 × `size` px, tinted with `colour` (its alpha included).
SizedIcon app_icon(AppIcon icon, float size, const QColor& colour);

// The embedded file at `path` as a QByteArray over the program's static data
// (no copy), for Qt's image and SVG loaders; empty when there is no such file.
QByteArray asset_bytes(std::string_view path);

}  // namespace ostrel
