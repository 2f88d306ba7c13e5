// A window surface owned by the test, as the window core owns one: cx × cy
// pels at a scale, width × height device pixels.
#pragma once

#include <vector>

#include "pmgpi/gpi_surface.h"
#include "pmgpi/pmgpi.h"

struct TestSurface {
  static constexpr uint32_t kFill = 0x123456;
  LONG width, height;
  std::vector<uint32_t> pels;
  gpi::Surface surface;

  TestSurface(LONG cx, LONG cy, display::Scale scale = {})
      : width(scale.Edge(cx)), height(scale.Edge(cy)), pels(static_cast<size_t>(width) * height, kFill) {
    surface = gpi::Surface{pels.data(), width, height, width, scale};
  }
  // A device pixel, y up from the bottom row, as the presentation spaces count.
  uint32_t At(LONG x, LONG y) const { return pels[static_cast<size_t>(height - 1 - y) * width + x]; }
  int CountNot(uint32_t pel) const {
    int n = 0;
    for (uint32_t p : pels) n += p != pel;
    return n;
  }
};
