#include "app/views/widgets/dimmed_copy.h"

#include <QBackingStore>
#include <QPainter>
#include <QWidget>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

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

struct Mapping {
  void* at;
  std::size_t bytes;
};

// Where the kept buffer's own pages start, when it has them.
const void*& kept_mapping() {
  static const void* at = nullptr;
  return at;
}

// An image over pages of its own, so that they can be handed back to the
// kernel on their own (release_dimmed_copy) and unmapped with the last copy.
QImage mapped_image(QSize size, QImage::Format format) {
  const qsizetype line = qsizetype{size.width()} * 4;
  const auto bytes = static_cast<std::size_t>(line) * static_cast<std::size_t>(size.height());
  void* at = bytes ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
  if (at == MAP_FAILED) return {};
  return QImage(
      static_cast<uchar*>(at), size.width(), size.height(), line, format,
      [](void* info) {
        auto* mapping = static_cast<Mapping*>(info);
        munmap(mapping->at, mapping->bytes);
        delete mapping;
      },
      new Mapping{at, bytes});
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

namespace {

// Keeps `buffer` (one of mapped_image's, or none: then one on the heap).
void keep(QImage buffer, QSize size, QImage::Format format) {
  QImage& kept = kept_copy();
  if (buffer.isNull()) {
    kept = QImage(size, format);
    kept_mapping() = nullptr;
  } else {
    kept = std::move(buffer);
    kept_mapping() = kept.constBits();
  }
}

}  // namespace

std::optional<DimmedBufferShape> dimmed_buffer_wanted(QWidget* window) {
  const QImage* shown = backing_image(window);
  if (!shown) return std::nullopt;
  const QImage& kept = kept_copy();
  if (kept.size() == shown->size() && kept.format() == shown->format()) return std::nullopt;
  return DimmedBufferShape{shown->size(), shown->format()};
}

QImage new_dimmed_buffer(DimmedBufferShape shape) {
  QImage buffer = mapped_image(shape.size, shape.format);
  if (buffer.isNull()) return buffer;
  // Written once, so the pages exist; then the kernel's again until a sheet
  // opens.
  buffer.fill(0);
  madvise(buffer.bits(), static_cast<std::size_t>(buffer.sizeInBytes()), MADV_FREE);
  return buffer;
}

void keep_dimmed_buffer(QImage buffer, DimmedBufferShape shape) {
  const QImage& kept = kept_copy();
  if (kept.size() == shape.size && kept.format() == shape.format) return;
  keep(std::move(buffer), shape.size, shape.format);
}

void release_dimmed_copy() {
  QImage& kept = kept_copy();
  // Still shown by an overlay, or not over pages of its own.
  if (kept.isNull() || !kept.isDetached() || kept.constBits() != kept_mapping()) return;
  // Lazily freed: the kernel takes the pages when it needs memory, and until
  // then the next opening writes them again without a page fault. Unmapping
  // would make every opening fault its window's pages in again.
  madvise(kept.bits(), static_cast<std::size_t>(kept.sizeInBytes()), MADV_FREE);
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
    keep(mapped_image(shown.size(), shown.format()), shown.size(), shown.format());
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
