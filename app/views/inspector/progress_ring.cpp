/*
 * Draws and hosts the ring of a preview download: helpers turn a progress value into a clamped
 * fraction, a truncated percent and a count of arc segments out of 64, and place each segment end
 * on the circle. paint_progress_ring draws the full track and then the accent arc over it.
 * ProgressRing stores the last progress, keeps its percent label in step and repaints only when
 * the segment count changes.
 */
#include "app/views/inspector/progress_ring.h"

#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <numbers>

#include "app/views/style.h"
#include "app/views/widgets/painting.h"

namespace ostrel {

namespace {

QColor hairline() { return hsla(0, 0, 1, 0.1); }

}  // namespace

double ring_fraction(double progress) {
  // !(progress > 0) is true for negatives, zero and NaN.
  if (!(progress > 0)) return 0;  // NaN too
  return std::min(progress, 1.0);
}

// 0.999 gives 99, so 100% shows only at completion.
int ring_percent(double progress) { return static_cast<int>(std::trunc(ring_fraction(progress) * 100)); }

int ring_segments(double progress) {
  const double fraction = ring_fraction(progress);
  if (fraction <= 0) return 0;
  // Any positive progress shows a segment: 0.005 × 64 = 0.32 is raised to 1; 0.5 gives 32.
  return static_cast<int>(std::trunc(std::max(fraction * kRingSteps, 1.0)));
}

QPointF ring_point(QPointF centre, int i) {
  // i = 0 is at 90°, the top; the angle shrinks as i grows, and y subtracts the sine because
  // screen y grows downward, so the points run clockwise; i = 16 lands right of centre.
  const double angle = (90.0 - i * 360.0 / kRingSteps) * std::numbers::pi / 180.0;
  return {centre.x() + kRingRadius * std::cos(angle), centre.y() - kRingRadius * std::sin(angle)};
}

void paint_progress_ring(QPainter& painter, double progress, const QRectF& bounds) {
  const QPointF centre = bounds.center();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  QPolygonF track;
  // kRingSteps + 1 points close the circle, the last one landing on the first.
  for (int i = 0; i <= kRingSteps; ++i) track << ring_point(centre, i);
  painter.setPen(QPen(hairline(), kRingStroke));
  painter.drawPolyline(track);
  const int segments = ring_segments(progress);
  if (segments == 0) return;
  QPolygonF arc;
  for (int i = 0; i <= segments; ++i) arc << ring_point(centre, i);
  painter.setPen(QPen(colors::accent(), kRingStroke));
  painter.drawPolyline(arc);
}

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent), percent_(new QLabel(this)) {
  setFixedHeight(200);
  percent_->setObjectName(QStringLiteral("preview-percent"));
  percent_->setAlignment(Qt::AlignCenter);
  percent_->setFont(pixel_font(percent_->font(), 13));
  QPalette palette = percent_->palette();
  palette.setColor(QPalette::WindowText, colors::muted());
  percent_->setPalette(palette);
  percent_->setText(QStringLiteral("0%"));
}

void ProgressRing::set_progress(double progress) {
  // Compared before progress_ is replaced: 0.50 to 0.51 both give 32 segments, so the label
  // changes from 50% to 51% with no repaint.
  const bool redraw = ring_segments(progress) != ring_segments(progress_);
  progress_ = progress;
  const QString text = QStringLiteral("%1%").arg(ring_percent(progress));
  if (percent_->text() != text) percent_->setText(text);
  if (redraw) update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint_progress_ring(painter, progress_, QRectF(rect()));
}

// The label covers the whole widget so its centred text sits in the ring's centre.
void ProgressRing::resizeEvent(QResizeEvent*) { percent_->setGeometry(rect()); }

}  // namespace ostrel
