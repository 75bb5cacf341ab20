#include "app/views/widgets/dimmed_copy.h"

#include <QBackingStore>
#include <QPainter>
#include <QWidget>
#include <cstdint>
#include <cstring>

namespace ostrel {

namespace {

// Each byte of `x` (a pixel, or a vector of them) times `a` / 255, rounded.
template <typename Pixels>
inline Pixels scale_bytes(Pixels x, std::uint32_t a) {
  Pixels even = (x & 0x00ff00ffu) * a;
  even = ((even + ((even >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
  Pixels odd = ((x >> 8) & 0x00ff00ffu) * a;
  odd = (odd + ((odd >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
  return even | odd;
}

// The buffer of the last opening, unless an overlay still shows it.
QImage& kept_copy() {
  static QImage kept;
  return kept;
}

}  // namespace

const QImage* backing_image(QWidget* window) {
  QBackingStore* store = window ? window->backingStore() : nullptr;
  QPaintDevice* device = store ? store->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return nullptr;
  const auto* shown = static_cast<const QImage*>(device);
  if (shown->size() != window->size() * window->devicePixelRatioF()) return nullptr;
  return shown;
}

void prepare_dimmed_copy(QWidget* window) {
  const QImage* shown = backing_image(window);
  if (!shown) return;
  QImage& kept = kept_copy();
  if (kept.size() == shown->size() && kept.format() == shown->format()) return;
  kept = QImage(shown->size(), shown->format());
  kept.fill(0);
}

QImage dimmed_copy(const QImage& shown, QColor dim, qreal ratio) {
  const bool black_over_32_bits = dim.red() == 0 && dim.green() == 0 && dim.blue() == 0 &&
                                  (shown.format() == QImage::Format_RGB32 ||
                                   shown.format() == QImage::Format_ARGB32_Premultiplied);
  if (!black_over_32_bits) {
    QImage copy = shown.copy();
    QPainter(&copy).fillRect(copy.rect(), dim);
    copy.setDevicePixelRatio(ratio);
    return copy;
  }
  QImage& kept = kept_copy();
  if (kept.size() != shown.size() || kept.format() != shown.format() || !kept.isDetached())
    kept = QImage(shown.size(), shown.format());
  // Set before it is shared: changing it later would copy the pixels.
  kept.setDevicePixelRatio(ratio);
  // Black at alpha a over a premultiplied pixel: every byte times 1 - a,
  // plus a on the alpha byte (which stays 255 on an opaque window).
  const std::uint32_t alpha = static_cast<std::uint32_t>(dim.alpha());
  const std::uint32_t keep = 255 - alpha;
  for (int y = 0; y < shown.height(); ++y) {
    const auto* from = reinterpret_cast<const std::uint32_t*>(shown.constScanLine(y));
    auto* to = reinterpret_cast<std::uint32_t*>(kept.scanLine(y));
    // Four pixels at a time in the compiler's portable vectors.
    using Four = std::uint32_t __attribute__((vector_size(16)));
    int x = 0;
    for (; x + 4 <= shown.width(); x += 4) {
      Four four;
      std::memcpy(&four, from + x, sizeof four);
      four = scale_bytes(four, keep) + (alpha << 24);
      std::memcpy(to + x, &four, sizeof four);
    }
    for (; x < shown.width(); ++x) to[x] = scale_bytes(from[x], keep) + (alpha << 24);
  }
  return kept;
}

}  // namespace ostrel
