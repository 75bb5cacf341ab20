#pragma once
// The window beneath a sheet as one dimmed picture, so that opening a sheet
// does not paint every pane again under a translucent overlay.

#include <QColor>
#include <QImage>
#include <QSize>
#include <optional>

class QWidget;

namespace ostrel {

// `shown` (a window's pixels) with `dim` painted over it, at `ratio` device
// pixels a unit. The same buffer serves the next call once no copy of it is
// left. Black over 32-bit pixels, the overlay's case, is scaled four pixels at
// a time: a quarter of the time of QPainter's fill on a window's million.
QImage dimmed_copy(const QImage& shown, QColor dim, qreal ratio);
// The buffer a sheet opening over `window` would copy into, when the one kept
// does not fit the window.
struct DimmedBufferShape {
  QSize size;
  QImage::Format format;
};
std::optional<DimmedBufferShape> dimmed_buffer_wanted(QWidget* window);
// Such a buffer with its pages already faulted in, for any thread. Why: a new
// window-sized image costs a page fault per 4 KiB when first written, which
// neither an opening nor the UI thread should wait for.
QImage new_dimmed_buffer(DimmedBufferShape shape);
// Keeps `buffer` for the next opening, unless the kept one fits already.
void keep_dimmed_buffer(QImage buffer, DimmedBufferShape shape);
// Gives the buffer's pages back to the kernel once no overlay shows a copy
// of it (a sheet closed): it takes them when it needs the memory.
void release_dimmed_copy();
// The window's pixels when they are an image a copy can be made from.
const QImage* backing_image(QWidget* window);

}  // namespace ostrel
