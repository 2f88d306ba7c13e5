// Memory device contexts, presentation spaces and bitmaps as the program
// makes them.
#pragma once

#include <vector>

#include "pmgpi/gpi_surface.h"
#include "pmgpi/pmgpi.h"

struct MemoryPS {
  HDC hdc = NULLHANDLE;
  HPS hps = NULLHANDLE;
  MemoryPS() {
    PSZ data[2] = {nullptr, const_cast<PSZ>("DISPLAY")};
    hdc = DevOpenDC(0, OD_MEMORY, "*", 2, data, NULLHANDLE);
    SIZEL size{0, 0};
    hps = GpiCreatePS(0, hdc, &size, PU_PELS | GPIF_DEFAULT | GPIT_MICRO | GPIA_ASSOC);
  }
  ~MemoryPS() {
    GpiSetBitmap(hps, NULLHANDLE);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
  }
  MemoryPS(const MemoryPS&) = delete;
  MemoryPS& operator=(const MemoryPS&) = delete;
};

inline BITMAPINFOHEADER2 Header(ULONG cx, ULONG cy, USHORT bits) {
  BITMAPINFOHEADER2 h{};
  h.cbFix = sizeof h;
  h.cx = cx;
  h.cy = cy;
  h.cPlanes = 1;
  h.cBitCount = bits;
  return h;
}

// A BITMAPINFO2 with room for a full 256-entry colour table.
struct InfoWithTable {
  BITMAPINFOHEADER2 header;
  RGB2 table[256];
  PBITMAPINFO2 get() { return reinterpret_cast<PBITMAPINFO2>(this); }
};

inline std::vector<uint32_t> PelsOf(HBITMAP hbm) {
  std::vector<uint32_t> pels;
  LONG cx = 0, cy = 0;
  gpi::QueryBitmapPels(hbm, pels, cx, cy);
  return pels;
}
