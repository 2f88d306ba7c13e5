// The graphics objects behind the handles, and the canvas a presentation
// space resolves to when it draws.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "handle_table.h"
#include "pmgpi/gpi_surface.h"
#include "pmgpi/pmgpi.h"

namespace gpi {

// Small blocks come from calloc, large ones from the platform's large
// blocks (mappedBytes long), to which the deleter gives them back.
struct PelDeleter {
  size_t mappedBytes = 0;
  void operator()(uint32_t* p) const;
};
using PelBuffer = std::unique_ptr<uint32_t[], PelDeleter>;

// Pels are 0x00RRGGBB, top row first, in the display's format whatever depth
// the bitmap was created with.
struct Bitmap {
  LONG cx = 0;
  LONG cy = 0;
  PelBuffer pels;
  BITMAPINFOHEADER2 header{};  // as created
  HPS selectedIn = NULLHANDLE;  // guarded by SelectionMutex()
};

struct DeviceContext {
  HPS associated = NULLHANDLE;  // guarded by SelectionMutex()
};

// Where drawing lands: a block of device pixels (top row first) and the clip
// in the block's own y-up coordinates, exclusive upper bounds, disjoint
// rectangles. Callers speak pels; a bitmap's canvas has the scale 1, a
// window surface's the display's.
struct Canvas {
  uint32_t* pels = nullptr;
  LONG width = 0;  // device pixels
  LONG height = 0;
  LONG stride = 0;
  display::Scale scale;
  POINTL origin{0, 0};  // the presentation space's (0,0) in the block, pels
  std::vector<RECTL> clip;        // pels
  std::vector<RECTL> deviceClip;  // the same area in device pixels
  std::shared_ptr<Bitmap> keepAlive;

  // A device pixel, y up from the bottom row.
  uint32_t& At(LONG x, LONG y) const { return pels[static_cast<size_t>(height - 1 - y) * stride + x]; }
  // Whether pel (x, y) lies in the clip.
  bool InClip(LONG x, LONG y) const {
    for (const RECTL& r : clip)
      if (x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop) return true;
    return false;
  }
};

struct ColorState {
  bool rgb = false;
  std::map<LONG, uint32_t> overrides;  // from a LCOLF_INDRGB table
  uint32_t ToPel(LONG color) const;
};

struct PresentationSpace {
  std::mutex mutex;  // guards everything below
  bool onSurface = false;
  HDC hdc = NULLHANDLE;
  HBITMAP bitmapHandle = NULLHANDLE;
  std::shared_ptr<Bitmap> bitmap;
  Surface surface;
  POINTL origin{0, 0};
  std::vector<RECTL> surfaceClip;
  LONG color = CLR_DEFAULT;
  LONG backColor = CLR_BACKGROUND;
  ColorState colors;
  POINTL position{0, 0};
  // The size of the bitmap last drawn by GpiWCBitBlt: what a window shows.
  SIZEL blittedBitmap{0, 0};

  // The canvas as things stand; nullopt when there is nowhere to draw.
  std::optional<Canvas> ResolveCanvas();  // caller holds mutex
};

HandleTable<Bitmap>& Bitmaps();
HandleTable<DeviceContext>& DeviceContexts();
HandleTable<PresentationSpace>& PresentationSpaces();
std::mutex& SelectionMutex();

RECTL Intersect(const RECTL& a, const RECTL& b);
bool IsEmpty(const RECTL& r);

// What a drawing call needs from its presentation space, taken under its
// lock so that drawing itself runs without it.
struct DrawContext {
  std::shared_ptr<PresentationSpace> ps;
  Canvas canvas;
  uint32_t color = 0;
  uint32_t backColor = 0;
  POINTL position{0, 0};
};
std::optional<DrawContext> BeginDraw(HPS hps);

// Allocates a zero-filled pel block without touching its pages; null when
// the size cannot be had.
PelBuffer AllocatePels(LONG cx, LONG cy);

// A new zero-filled bitmap remembering the header; 0 for a size of 0, over
// 65535 on a side, an unknown depth, or memory that cannot be had.
HBITMAP AddBitmap(const BITMAPINFOHEADER2& header);

}  // namespace gpi
