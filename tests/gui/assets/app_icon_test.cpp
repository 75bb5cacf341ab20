#include "assets/app_icon.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>
#include <string>

#include "assets/assets.h"

namespace ostrel {
namespace {

// The program's one QApplication comes from tests/gui/gui_environment.cpp:
// two application objects in one program would destroy each other's state.

std::string text(std::string_view s) { return std::string(s); }

QImage argb(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

QImage blank_canvas(QSize device_size, qreal ratio) {
  QImage image(device_size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(ratio);
  return image;
}

// The colour of a drawn pixel as the caller asked for it.
void expect_pixel_is(const QImage& image, QPoint at, const QColor& colour, const std::string& what) {
  const QColor got = image.convertToFormat(QImage::Format_ARGB32).pixelColor(at);
  EXPECT_EQ(got.rgb() & 0xffffff, colour.rgb() & 0xffffff) << what << ": " << got.name(QColor::HexArgb).toStdString();
  EXPECT_NEAR(got.alpha(), colour.alpha(), 1) << what;
}

TEST(AppIcon, BoxIsNominalSizeTimes1Point18) {
  struct Case {
    float size;
    double box;      // logical px
    int whole;       // icon_size(), rounded up
    int device_2x;   // pixmap(2) device px
  };
  for (const Case& c : {Case{18, 21.24, 22, 43}, Case{14, 16.52, 17, 34}, Case{13.5f, 15.93, 16, 32},
                        Case{8, 9.44, 10, 19}, Case{18.5f, 21.83, 22, 44}, Case{50, 59.0, 59, 118}}) {
    const SizedIcon icon = app_icon(AppIcon::Star, c.size, Qt::white);
    EXPECT_NEAR(icon.box().width(), c.box, 1e-4) << c.size;
    EXPECT_NEAR(icon.box().height(), c.box, 1e-4) << c.size;
    EXPECT_EQ(icon.icon_size(), QSize(c.whole, c.whole)) << c.size;
    EXPECT_EQ(icon.pixmap(1.0).size(), QSize(c.whole, c.whole)) << c.size;
    const QPixmap sharp = icon.pixmap(2.0);
    EXPECT_EQ(sharp.size(), QSize(c.device_2x, c.device_2x)) << c.size;
    EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2.0) << c.size;
  }
}

TEST(AppIcon, SizesWithoutRoomDrawNothing) {
  for (float size : {0.0f, -4.0f, std::nanf("")}) {
    const SizedIcon icon = app_icon(AppIcon::Plus, size, Qt::white);
    EXPECT_EQ(icon.box(), QSizeF(0, 0)) << size;
    EXPECT_TRUE(icon.pixmap(1.0).isNull()) << size;
    QImage canvas = blank_canvas(QSize(8, 8), 1.0);
    QPainter painter(&canvas);
    icon.paint(painter, QRectF(0, 0, 8, 8));
    painter.end();
    EXPECT_EQ(canvas, blank_canvas(QSize(8, 8), 1.0)) << size;
  }
}

TEST(AppIcon, UnknownIdIsNullAndDrawsNothing) {
  const SizedIcon icon = app_icon(static_cast<AppIcon>(kAppIconCount), 18, Qt::white);
  EXPECT_TRUE(icon.is_null());
  EXPECT_TRUE(icon.icon().isNull());
  EXPECT_TRUE(icon.pixmap(1.0).isNull());
  EXPECT_NEAR(icon.box().width(), 21.24, 1e-4);
}

// The middle pixel of Plus lies under both strokes, and along the edge of
// FolderFill the outline's stroke overlaps its fill: such pixels show exactly
// the colour asked for, a translucent one included (overlapping marks must not
// add up to a denser spot). The corners stay clear.
TEST(AppIcon, TakesTheColourAndItsAlpha) {
  const QColor accent = QColor::fromHslF(210.12 / 360, 1, 0.5196, 1);
  const QColor amber = QColor::fromHslF(49.96 / 360, 1, 0.5196, 1);
  const QColor disabled = QColor::fromHslF(0, 0, 1, 0.28);
  for (const QColor& colour : {accent, amber, disabled}) {
    const std::string what = colour.name(QColor::HexArgb).toStdString();
    const SizedIcon plus = app_icon(AppIcon::Plus, 18, colour);
    ASSERT_FALSE(plus.is_null());
    const QImage image = argb(plus.pixmap(1.0));
    ASSERT_EQ(image.size(), QSize(22, 22));
    expect_pixel_is(image, QPoint(10, 10), colour, what + " plus middle");
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << what;
    EXPECT_EQ(image.pixelColor(21, 21).alpha(), 0) << what;

    // A 24 px box: image pixels are the file's own units.
    const QImage folder = argb(app_icon(AppIcon::FolderFill, 24 / 1.18f, colour).pixmap(1.0));
    ASSERT_EQ(folder.size(), QSize(24, 24));
    expect_pixel_is(folder, QPoint(12, 13), colour, what + " folder inside");
    expect_pixel_is(folder, QPoint(12, 18), colour, what + " folder edge");
  }
}

TEST(AppIcon, PaintCentresTheBoxOnDevicePixels) {
  const QColor colour(200, 40, 90);
  const SizedIcon icon = app_icon(AppIcon::Plus, 18, colour);
  // A 40 px cell at twice the density: the box (21.24 px) lies in the middle.
  QImage canvas = blank_canvas(QSize(80, 80), 2.0);
  {
    QPainter painter(&canvas);
    icon.paint(painter, QRectF(0, 0, 40, 40));
  }
  expect_pixel_is(canvas, QPoint(40, 40), colour, "middle");
  for (QPoint outside : {QPoint(0, 0), QPoint(14, 40), QPoint(40, 66), QPoint(79, 79)}) {
    EXPECT_EQ(canvas.pixelColor(outside).alpha(), 0) << outside.x() << "," << outside.y();
  }
  // The same picture as the device-resolution pixmap, placed at the box's
  // snapped top left: (40 - 21.24) / 2 = 9.38 logical px, device px 19.
  const QImage expected = argb(icon.pixmap(2.0));
  const QImage drawn = canvas.convertToFormat(QImage::Format_ARGB32).copy(19, 19, expected.width(), expected.height());
  EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32), expected.copy());
}

TEST(AppIcon, QIconRendersTintedAtTheDeviceRatio) {
  const QColor colour(30, 160, 70);
  const SizedIcon icon = app_icon(AppIcon::Plus, 18.5f, colour);
  ASSERT_FALSE(icon.icon().isNull());
  const QPixmap sharp = icon.icon().pixmap(icon.icon_size(), 2.0);
  EXPECT_EQ(sharp.size(), QSize(44, 44));
  EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2.0);
  expect_pixel_is(argb(sharp), QPoint(22, 22), colour, "pixmap middle");

  // As a button paints it: QIcon::paint into a rect on a 2x device.
  QImage canvas = blank_canvas(QSize(44, 44), 2.0);
  {
    QPainter painter(&canvas);
    icon.icon().paint(&painter, QRect(QPoint(0, 0), icon.icon_size()));
  }
  expect_pixel_is(canvas, QPoint(22, 22), colour, "painted middle");
  EXPECT_EQ(canvas.pixelColor(0, 0).alpha(), 0);
}

// The icon files themselves: valid 24 x 24 SVG in the house line style, and
// every mark in them follows the colour they are drawn with.
TEST(IconFiles, AreLineDrawingsInTheCurrentColour) {
  for (std::size_t i = 0; i < kAppIconCount; ++i) {
    const auto id = static_cast<AppIcon>(i);
    const std::string path = text(app_icon_path(id));
    const QByteArray file = asset_bytes(path);
    ASSERT_FALSE(file.isEmpty()) << path;

    QSvgRenderer renderer(file);
    ASSERT_TRUE(renderer.isValid()) << path;
    EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 24, 24)) << path;

    QXmlStreamReader xml(file);
    bool root_checked = false, has_fill = false;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      const auto attrs = xml.attributes();
      if (!root_checked) {
        EXPECT_EQ(xml.name(), QStringLiteral("svg")) << path;
        EXPECT_EQ(attrs.value("stroke"), QStringLiteral("currentColor")) << path;
        EXPECT_EQ(attrs.value("stroke-width"), QStringLiteral("1.6")) << path;
        EXPECT_EQ(attrs.value("stroke-linecap"), QStringLiteral("round")) << path;
        EXPECT_EQ(attrs.value("stroke-linejoin"), QStringLiteral("round")) << path;
        EXPECT_EQ(attrs.value("fill"), QStringLiteral("none")) << path;
        root_checked = true;
      }
      EXPECT_FALSE(attrs.hasAttribute("style")) << path;
      for (const char* paint : {"fill", "stroke"}) {
        if (!attrs.hasAttribute(paint)) continue;
        const auto value = attrs.value(paint);
        EXPECT_TRUE(value == QStringLiteral("none") || value == QStringLiteral("currentColor"))
            << path << ": " << paint << "=" << value.toString().toStdString();
      }
      if (attrs.hasAttribute("stroke-width")) {
        EXPECT_EQ(attrs.value("stroke-width"), QStringLiteral("1.6")) << path;
      }
      if (attrs.value("fill") == QStringLiteral("currentColor")) has_fill = true;
    }
    EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
    EXPECT_TRUE(root_checked) << path;
    const bool filled_variant = path.ends_with("-fill.svg") || path == "icons/folder-badge-plus.svg";
    EXPECT_EQ(has_fill, filled_variant) << path;

    // Drawn in pure red, every pixel it marks is red: nothing keeps a colour of its own.
    const QImage image = argb(app_icon(id, 24, QColor(255, 0, 0)).pixmap(1.0));
    int marked = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor px = image.pixelColor(x, y);
        if (px.alpha() == 0) continue;
        ++marked;
        if (px.green() != 0 || px.blue() != 0) {
          ADD_FAILURE() << path << ": pixel " << x << "," << y << " is " << px.name(QColor::HexArgb).toStdString();
          y = image.height();
          break;
        }
      }
    }
    EXPECT_GT(marked, 40) << path << " draws (next to) nothing";
  }
}

}  // namespace
}  // namespace ostrel
