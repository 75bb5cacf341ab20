#include "assets/app_icon.h"

#include <QIconEngine>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "assets/assets.h"

namespace ostrel {
namespace {

// Icons are drawn this much larger than the size callers name.
constexpr double kIconScale = 1.18;

// A box edge in whole px, ignoring float noise (21.0000001 stays 21).
int whole_px(double edge) { return std::max(0, static_cast<int>(std::ceil(edge - 1e-4))); }

qreal device_ratio(const QPainter& painter) {
  const QPaintDevice* device = painter.device();
  return device != nullptr ? device->devicePixelRatioF() : 1.0;
}

// The picture inside `canvas`, on a transparent ground, in `colour`. The
// picture is drawn opaque and every pixel's alpha scaled afterwards, so a
// translucent colour stays even where strokes cross.
QImage render_picture(QSvgRenderer& renderer, QSize canvas, const QRectF& picture, const QColor& colour,
                      qreal device_pixel_ratio) {
  QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (!image.isNull()) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, picture);
    if (colour.alpha() < 255) {
      painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      painter.fillRect(image.rect(), QColor(0, 0, 0, colour.alpha()));
    }
  }
  image.setDevicePixelRatio(device_pixel_ratio);
  return image;
}

// The largest square that fits `canvas`, centred in it.
QRectF centred_square(QSizeF canvas) {
  const qreal side = std::min(canvas.width(), canvas.height());
  return QRectF((canvas.width() - side) / 2, (canvas.height() - side) / 2, side, side);
}

// Serves QIcon at any size: each request renders the vector picture afresh.
class TintedSvgEngine final : public QIconEngine {
 public:
  TintedSvgEngine(std::shared_ptr<QSvgRenderer> renderer, QColor colour)
      : renderer_(std::move(renderer)), colour_(colour) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    if (painter == nullptr || rect.isEmpty()) return;
    const qreal ratio = device_ratio(*painter);
    const QSize canvas(whole_px(rect.width() * ratio), whole_px(rect.height() * ratio));
    painter->drawImage(QPointF(rect.topLeft()),
                       render_picture(*renderer_, canvas, centred_square(QSizeF(canvas)), colour_, ratio));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override { return device_pixmap(size, 1.0); }

  // `size` is in device px here, `scale` the ratio the pixmap is meant for.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
    return device_pixmap(size, scale);
  }

  QIconEngine* clone() const override { return new TintedSvgEngine(renderer_, colour_); }
  QString key() const override { return QStringLiteral("ostrel-tinted-svg"); }
  bool isNull() override { return false; }

 private:
  QPixmap device_pixmap(QSize size, qreal ratio) const {
    if (size.isEmpty()) return QPixmap();
    QPixmap pixmap =
        QPixmap::fromImage(render_picture(*renderer_, size, centred_square(QSizeF(size)), colour_, 1.0));
    pixmap.setDevicePixelRatio(ratio > 0 ? ratio : 1.0);
    return pixmap;
  }

  std::shared_ptr<QSvgRenderer> renderer_;
  QColor colour_;
};

}  // namespace

struct SizedIcon::Rendered {
  qreal ratio = 0;
  QImage image;
};

const QImage& SizedIcon::rendered(qreal ratio) const {
  Rendered& cache = *rendered_;
  if (cache.ratio != ratio || cache.image.isNull()) {
    const QSize canvas(whole_px(box_.width() * ratio), whole_px(box_.height() * ratio));
    const QRectF picture(0, 0, box_.width() * ratio, box_.height() * ratio);
    cache.image = render_picture(*renderer_, canvas, picture, colour_, ratio);
    cache.ratio = ratio;
  }
  return cache.image;
}

QSize SizedIcon::icon_size() const { return QSize(whole_px(box_.width()), whole_px(box_.height())); }

QPixmap SizedIcon::pixmap(qreal device_pixel_ratio) const {
  const qreal ratio = device_pixel_ratio > 0 ? device_pixel_ratio : 1.0;
  const QSize canvas(whole_px(box_.width() * ratio), whole_px(box_.height() * ratio));
  if (is_null() || canvas.isEmpty()) return QPixmap();
  QPixmap pixmap = QPixmap::fromImage(rendered(ratio));
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

void SizedIcon::paint(QPainter& painter, const QRectF& target) const {
  const qreal ratio = device_ratio(painter);
  const QSize canvas(whole_px(box_.width() * ratio), whole_px(box_.height() * ratio));
  if (is_null() || canvas.isEmpty()) return;
  // On whole device pixels: a picture placed between pixels comes out blurred.
  const QPointF centred = target.center() - QPointF(box_.width() / 2, box_.height() / 2);
  const QPointF top_left(std::round(centred.x() * ratio) / ratio, std::round(centred.y() * ratio) / ratio);
  painter.drawImage(top_left, rendered(ratio));
}

SizedIcon SizedIcon::make(AppIcon icon, float size, const QColor& colour) {
  SizedIcon out;
  const double edge = std::isfinite(size) && size > 0 ? static_cast<double>(size) * kIconScale : 0.0;
  out.box_ = QSizeF(edge, edge);
  out.colour_ = colour;
  const QByteArray file = asset_bytes(app_icon_path(icon));
  if (file.isEmpty()) return out;
  // The files draw in "currentColor"; the picture is drawn opaque and the
  // colour's alpha applied to the whole of it (render_picture).
  QByteArray tinted(file.constData(), file.size());
  tinted.replace("currentColor", QColor(colour.rgb()).name(QColor::HexRgb).toLatin1());
  auto renderer = std::make_shared<QSvgRenderer>(tinted);
  if (!renderer->isValid()) return out;
  out.renderer_ = renderer;
  out.rendered_ = std::make_shared<Rendered>();
  out.icon_ = QIcon(new TintedSvgEngine(std::move(renderer), colour));
  return out;
}

SizedIcon app_icon(AppIcon icon, float size, const QColor& colour) {
  // The views ask for a few dozen distinct icons; the bound only keeps a
  // caller that varies the colour endlessly from growing the map.
  constexpr std::size_t kMaxCached = 512;
  using Key = std::tuple<int, std::uint32_t, QRgb>;
  static std::mutex mutex;
  static std::map<Key, SizedIcon> cache;
  std::uint32_t size_bits = 0;
  static_assert(sizeof size_bits == sizeof size);
  std::memcpy(&size_bits, &size, sizeof size);
  const Key key{static_cast<int>(icon), size_bits, colour.rgba()};
  std::lock_guard lock(mutex);
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  if (cache.size() >= kMaxCached) cache.clear();
  return cache.emplace(key, SizedIcon::make(icon, size, colour)).first->second;
}

QByteArray asset_bytes(std::string_view path) {
  const auto bytes = Assets::load(path);
  if (!bytes || bytes->empty()) return QByteArray();
  return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

}  // namespace ostrel
