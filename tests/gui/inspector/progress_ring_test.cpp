// The large-download ring: the percentage and the arc from the clamped
// fraction, and where the painter puts them.

#include "app/views/inspector/progress_ring.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <cmath>
#include <limits>

#include "app/views/style.h"

namespace ostrel {
namespace {

TEST(ProgressRing, PercentageAndSegmentsFromTheClampedFraction) {
  struct Case {
    double progress;
    int percent;
    int segments;
  };
  const Case cases[] = {
      {0, 0, 0},       {0.001, 0, 1},  {0.426, 42, 27}, {1, 100, 64},
      {1.5, 100, 64},  {-1, 0, 0},     {std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {0.999, 99, 63}, {std::numeric_limits<double>::infinity(), 100, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    EXPECT_EQ(ring_percent(c.progress), c.percent);
    EXPECT_EQ(ring_segments(c.progress), c.segments);
  }
}

// ring_point puts step 0 at 26 px straight above the centre, (100, 74), and step 16 a quarter turn
// on at (126, 100), since screen y grows downward.
TEST(ProgressRing, StartsAtTheTopAndRunsClockwise) {
  const QPointF centre(100, 100);
  const QPointF top = ring_point(centre, 0);
  const QPointF quarter = ring_point(centre, 16);
  EXPECT_NEAR(top.x(), 100, 1e-9);
  EXPECT_NEAR(top.y(), 74, 1e-9);
  EXPECT_NEAR(quarter.x(), 126, 1e-9);  // right of the centre: clockwise on screen
  EXPECT_NEAR(quarter.y(), 100, 1e-9);
  // Step kRingSteps wraps to the same point as step 0, so a full arc closes on itself.
  const QPointF last = ring_point(centre, kRingSteps);
  EXPECT_NEAR(last.x(), top.x(), 1e-9);
  EXPECT_NEAR(last.y(), top.y(), 1e-9);
}

// Blue where the arc runs, the grey track elsewhere.
TEST(ProgressRing, PaintsTheArcOverTheTrack) {
  // The black fill lets the colour checks tell the painted track and arc apart from untouched
  // pixels.
  const auto paint = [](double progress) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paint_progress_ring(painter, progress, QRectF(0, 0, 200, 200));
    painter.end();
    return image;
  };
  const auto is_blue = [](const QImage& image, int i) {
    const QPoint at = ring_point(QPointF(100, 100), i).toPoint();
    const QColor c = image.pixelColor(at);
    return c.blue() > 150 && c.red() < 80;
  };
  // Grey here means brighter than the black fill, with red and blue within 8 of each other.
  const auto is_grey = [](const QImage& image, int i) {
    const QColor c = image.pixelColor(ring_point(QPointF(100, 100), i).toPoint());
    return c.red() > 10 && std::abs(c.red() - c.blue()) < 8;
  };
  const QImage part = paint(0.426);  // 27 segments
  EXPECT_TRUE(is_blue(part, 10));
  EXPECT_TRUE(is_blue(part, 26));
  EXPECT_TRUE(is_grey(part, 30));
  EXPECT_TRUE(is_grey(part, 50));
  const QImage none = paint(0);
  for (int i : {0, 10, 32, 60}) {
    EXPECT_FALSE(is_blue(none, i)) << i;
    EXPECT_TRUE(is_grey(none, i)) << i;
  }
}

TEST(ProgressRing, TheWidgetShowsThePercentage) {
  ProgressRing ring;
  ring.resize(300, 200);
  EXPECT_EQ(ring.percent_label()->text(), "0%");
  ring.set_progress(0.426);
  EXPECT_EQ(ring.percent_label()->text(), "42%");
  ring.set_progress(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(ring.percent_label()->text(), "0%");
  EXPECT_EQ(ring.height(), 200);
}

}  // namespace
}  // namespace ostrel
