// How a browser row is drawn, checked on the pixels it paints.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "app/views/browser/browser_paint.h"

namespace ostrel {
namespace {

constexpr float kTableWidth = 700;
const QRectF kRowRect(0, 0, kTableWidth, 28);

QImage painted(const BrowserRow& row, const QString& name) {
  QImage image(static_cast<int>(kTableWidth), 28, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paint_row(painter, kRowRect, row, name, RowLook{}, kTableWidth);
  return image;
}

// The lowest row of pixels with ink between two x positions; -1 for none.
int ink_bottom(const QImage& image, int from_x, int to_x) {
  for (int y = image.height() - 1; y >= 0; --y)
    for (int x = std::max(from_x, 0); x < std::min(to_x, image.width()); ++x)
      if (qAlpha(image.pixel(x, y)) > 32) return y;
  return -1;
}

TEST(BrowserRowPaint, AFolderSuffixSitsOnTheNamesBaseline) {
  ObjectEntry entry;
  entry.key = "HOME";
  const QString name = QStringLiteral("HOME");
  const BrowserRow folder{BrowserRow::Folder{"HOME/"}};
  const BrowserRow object{BrowserRow::Object{entry}};
  const RowLayout layout = row_layout(kRowRect, folder, kTableWidth, false);
  QFont font = QApplication::font();
  font.setPixelSize(13);
  const int name_left = static_cast<int>(layout.name.left());
  const int name_right = static_cast<int>(layout.name.left() + QFontMetricsF(font).horizontalAdvance(name));

  // Capitals stand on the baseline; the same name without a suffix shows
  // where it is.
  const int name_bottom = ink_bottom(painted(object, name), name_left, name_right);
  const int suffix_bottom = ink_bottom(painted(folder, name), name_right + 1, name_right + 20);
  ASSERT_GT(name_bottom, 0);
  ASSERT_GT(suffix_bottom, 0) << "the suffix is drawn after the name";
  EXPECT_LE(std::abs(suffix_bottom - name_bottom), 2) << "name ends at " << name_bottom << ", suffix at " << suffix_bottom;
}

}  // namespace
}  // namespace ostrel
