#pragma once
// The painting helpers the painted controls share: fonts at a pixel size,
// pictures kept for the small antialiased shapes, glows and progress bars.

#include <QColor>
#include <QFont>
#include <QSize>
#include <functional>
#include <optional>

class QPainter;
class QRectF;
class QString;

namespace ostrel {

// `base` at `pixels` pixels, and at `weight` when one is given (otherwise
// with the base's weight).
QFont pixel_font(const QFont& base, int pixels, std::optional<QFont::Weight> weight = std::nullopt);

// Paints what `draw` paints in a box of `size` at the painter's origin, from a
// picture kept under `key` (with the size and pixel ratio) after the first
// time. For the small antialiased shapes of controls: Qt hands the outline
// of each to its thread pool, and waiting for that costs more than drawing.
// `key` names everything `draw` depends on besides the size.
void paint_cached(QPainter& painter, QSize size, const QString& key, const std::function<void(QPainter&)>& draw);

// The thin progress bar of the views, painted into `outer` (its width is the
// bar's; the 4-pixel track is centred in its height): a track bordered in
// `color` at a fifth of its alpha, filled from the left to `fraction`
// (clamped to 0..1) with a soft glow.
void progress_bar(QPainter& painter, const QRectF& outer, double fraction, const QColor& color);
// The track and fill alone, `track` 4 pixels high.
void paint_progress_track(QPainter& painter, const QRectF& track, double fraction, const QColor& color);
// A blurred shadow of the rounded rectangle `shape` in `color`, spreading
// `blur` pixels beyond it; drawn before the shape itself.
void paint_glow(QPainter& painter, const QRectF& shape, double radius, const QColor& color, double blur);

}  // namespace ostrel
