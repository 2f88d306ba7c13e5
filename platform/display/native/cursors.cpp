/*
 * Turns a pointer's pels into a Qt cursor: the image is copied, enlarged for the scale and paired
 * with a hot spot counted from the top.
 */
#include "cursors.h"

#include <cmath>

#include <QImage>
#include <QPixmap>

namespace display::native {

QPixmap PointerPixmap(const PointerImage& pointer, Scale scale) {
  const size_t count = static_cast<size_t>(pointer.width) * static_cast<size_t>(pointer.height);
  if (pointer.width <= 0 || pointer.height <= 0 || pointer.argb.size() < count) return {};
  QImage image(pointer.width, pointer.height, QImage::Format_ARGB32);
  for (LONG y = 0; y < pointer.height; ++y) {
    std::copy_n(pointer.argb.data() + static_cast<size_t>(y) * pointer.width, pointer.width,
                reinterpret_cast<uint32_t*>(image.scanLine(y)));
  }
  if (scale.IsOne()) return QPixmap::fromImage(image);
  // Whole multiples keep the drawn pixels sharp; fractions are smoothed.
  const double factor = scale.Factor();
  const Qt::TransformationMode mode =
      factor == std::floor(factor) ? Qt::FastTransformation : Qt::SmoothTransformation;
  QPixmap pixmap = QPixmap::fromImage(image.scaled(scale.Edge(pointer.width), scale.Edge(pointer.height),
                                                   Qt::IgnoreAspectRatio, mode));
  // The enlarged pixmap keeps its logical size this way, so the hot spot can stay in pels and
  // needs no scaling of its own.
  pixmap.setDevicePixelRatio(factor);
  return pixmap;
}

QPoint PointerHotSpot(const PointerImage& pointer) {
  // yHot counts up from the bottom row: in a pointer 32 high, yHot 31 gives 0, the top row.
  return {pointer.xHot, pointer.height - 1 - pointer.yHot};
}

QCursor MakeCursor(const PointerImage& pointer, Scale scale) {
  if (pointer.name == "wait") return QCursor(Qt::WaitCursor);
  QPixmap pixmap = pointer.name == "arrow" ? QPixmap() : PointerPixmap(pointer, scale);
  // Both "arrow" and a pointer without usable pels end here.
  if (pixmap.isNull()) return QCursor(Qt::ArrowCursor);
  const QPoint hot = PointerHotSpot(pointer);
  return QCursor(pixmap, hot.x(), hot.y());
}

}  // namespace display::native
