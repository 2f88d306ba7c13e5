// The colour of a picture given as H.273 code points (HEIF's nclx colour
// box, AV1's sequence header) in the terms of the colour layer: sRGB
// primaries with an sRGB-like curve are the display's own; other known
// primaries are named by their chromaticities, the colour layer giving
// them the sRGB curve. High dynamic range curves stay unmanaged.
#pragma once

#include <cstdint>
#include <optional>

#include "colour.h"

namespace mmio {

inline FileColour ColourOfCicp(uint16_t primaries, uint16_t transfer) {
  FileColour colour;
  // 1 BT.709, 6 BT.601, 13 sRGB, 14/15 BT.2020 (the same curve); 2 unspecified.
  const bool sdrCurve = transfer == 1 || transfer == 2 || transfer == 6 || transfer == 13 || transfer == 14 ||
                        transfer == 15;
  if (!sdrCurve) return colour;
  using C = FileColour::Chromaticities;
  std::optional<C> named;
  switch (primaries) {
    case 1:
    case 2: colour.srgb = true; return colour;
    case 5: named = C{0.3127, 0.3290, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06}; break;
    case 6: named = C{0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070}; break;
    case 9: named = C{0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046}; break;
    case 12: named = C{0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060}; break;
    default: return colour;
  }
  colour.primaries = named;
  return colour;
}

}  // namespace mmio
