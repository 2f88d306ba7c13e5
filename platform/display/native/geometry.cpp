/*
 * Converts rectangles and points between a desktop whose y grows upward and native windows whose y
 * grows downward. FrameInterior picks the part of a frame to show, and the other functions take
 * that part as an offset into the window's pels. Pointer positions pass through device pixels
 * first, because a scale may be fractional.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>

#include "pmwin/pmwin.h"

namespace display::native {

namespace {

const nlohmann::json* FindWindow(const nlohmann::json& windows, HWND hwnd) {
  if (!windows.is_array()) return nullptr;
  for (const auto& w : windows) {
    if (w.value("hwnd", 0u) == hwnd) return &w;
  }
  return nullptr;
}

}  // namespace

PelRect WholeWindow(const RECTL& rect) {
  return {0, 0, rect.xRight - rect.xLeft, rect.yTop - rect.yBottom};
}

PelRect FrameInterior(const nlohmann::json& dump, HWND frame, const RECTL& frameRect) {
  const PelRect whole = WholeWindow(frameRect);
  const nlohmann::json* entry = dump.is_object() && dump.contains("windows") ? FindWindow(dump["windows"], frame) : nullptr;
  if (!entry || !entry->contains("children")) return whole;

  // Union of the client and the menu bar, in desktop coordinates.
  bool found = false;
  LONG left = 0, bottom = 0, right = 0, top = 0;
  for (const auto& child : (*entry)["children"]) {
    const unsigned id = child.value("id", 0u);
    if (id != FID_CLIENT && id != FID_MENU) continue;
    const auto& r = child.value("rect", nlohmann::json::array());
    if (!r.is_array() || r.size() != 4) continue;
    const LONG x = r[0], y = r[1], cx = r[2], cy = r[3];
    if (cx <= 0 || cy <= 0) continue;
    if (!found) {
      left = x, bottom = y, right = x + cx, top = y + cy;
      found = true;
    } else {
      left = std::min(left, x), bottom = std::min(bottom, y);
      right = std::max(right, x + cx), top = std::max(top, y + cy);
    }
  }
  if (!found) return whole;

  // A child may reach past its frame; clipping keeps the shown part within the frame's own pels.
  // If nothing is left, the whole frame is shown.
  left = std::max(left, frameRect.xLeft);
  bottom = std::max(bottom, frameRect.yBottom);
  right = std::min(right, frameRect.xRight);
  top = std::min(top, frameRect.yTop);
  if (right <= left || top <= bottom) return whole;
  // For a frame from (100, 100) to (500, 400) whose client and menu together span (104, 104) to
  // (496, 374), this gives x 4, y 26, width 392, height 270.
  return {left - frameRect.xLeft, frameRect.yTop - top, right - left, top - bottom};
}

PelRect ShownDevicePixels(const RECTL& rect, const PelRect& shown, Scale scale) {
  // Device rows count from the surface's bottom edge, as its pels do.
  const LONG deviceHeight = scale.Edge(rect.yTop - rect.yBottom);
  const LONG bottom = rect.yTop - rect.yBottom - shown.y - shown.height;
  const LONG top = bottom + shown.height;
  // Edges are scaled and then subtracted, instead of scaling the width, so neighbouring parts meet
  // without gap or overlap at fractional scales.
  const LONG left = scale.Edge(shown.x);
  return {left, deviceHeight - scale.Edge(top), scale.Edge(shown.x + shown.width) - left,
          scale.Edge(top) - scale.Edge(bottom)};
}

POINTL LocalToDesktop(const RECTL& rect, const PelRect& shown, double x, double y, Scale scale) {
  const PelRect device = ShownDevicePixels(rect, shown, scale);
  // Qt divides device positions by the scale; the slack takes back what the
  // division lost, so that d / S * S floors to d again.
  constexpr double kSlack = 1e-6;
  const auto column = static_cast<LONG>(std::floor(x * scale.Factor() + kSlack)) + device.x;
  const auto rowFromTop = static_cast<LONG>(std::floor(y * scale.Factor() + kSlack)) + device.y;
  // The -1 turns a count of rows into an index: of 300 device rows, row 0 from the top is row 299
  // from the bottom.
  const LONG rowFromBottom = scale.Edge(rect.yTop - rect.yBottom) - 1 - rowFromTop;
  return {rect.xLeft + scale.PelOf(column), rect.yBottom + scale.PelOf(rowFromBottom)};
}

PelRect NativePlace(const RECTL& rect, const PelRect& shown, LONG desktopHeight) {
  return {rect.xLeft + shown.x, desktopHeight - rect.yTop + shown.y, shown.width, shown.height};
}

RECTL RectFromNativePlace(const RECTL& rect, const PelRect& shown, LONG x, LONG y, LONG desktopHeight) {
  const LONG cx = rect.xRight - rect.xLeft;
  const LONG cy = rect.yTop - rect.yBottom;
  RECTL moved;
  moved.xLeft = x - shown.x;
  // Undoes NativePlace: with a desktop 768 high, yTop 400 and shown.y 26 the window sits at y 394,
  // and 768 - (394 - 26) is 400 again. The size is kept from rect.
  moved.yTop = desktopHeight - (y - shown.y);
  moved.xRight = moved.xLeft + cx;
  moved.yBottom = moved.yTop - cy;
  return moved;
}

PelRect DirtyToPels(const RECTL& dirty, LONG width, LONG pelsHeight) {
  const LONG left = std::clamp(dirty.xLeft, LONG{0}, width);
  const LONG right = std::clamp(dirty.xRight, LONG{0}, width);
  // The flip swaps the edges: in a window 300 high, yBottom 10 and yTop 30 become rows 270 up to
  // 290. Neither width nor pelsHeight may be negative, as std::clamp needs ordered bounds.
  const LONG top = std::clamp(pelsHeight - dirty.yTop, LONG{0}, pelsHeight);
  const LONG bottom = std::clamp(pelsHeight - dirty.yBottom, LONG{0}, pelsHeight);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

}  // namespace display::native
