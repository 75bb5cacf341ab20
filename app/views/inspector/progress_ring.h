#pragma once
// The ring of a large preview download: a full grey track and a blue arc
// for the part received, both polylines on a 26 px circle starting at the
// top and running clockwise, with the whole percentage in the middle.

#include <QPointF>
#include <QRectF>
#include <QWidget>

class QLabel;
class QPainter;

namespace ostrel {

inline constexpr int kRingSteps = 64;  // the track has kRingSteps + 1 points
inline constexpr double kRingRadius = 26;
inline constexpr double kRingStroke = 4;

// The progress clamped to 0..1; a non-number counts as 0.
double ring_fraction(double progress);
// 100 × the clamped fraction, truncated.
int ring_percent(double progress);
// Segments of the blue arc: none at 0, otherwise at least one.
int ring_segments(double progress);
// Point `i` (0 to kRingSteps) of the circle around `centre`.
QPointF ring_point(QPointF centre, int i);
void paint_progress_ring(QPainter& painter, double progress, const QRectF& bounds);

// The 200 px box: the ring and the percentage text over it.
class ProgressRing final : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressRing(QWidget* parent = nullptr);
  // Repaints only when the drawing changes.
  void set_progress(double progress);
  double progress() const { return progress_; }
  QLabel* percent_label() const { return percent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double progress_ = 0;
  QLabel* percent_;
};

}  // namespace ostrel
