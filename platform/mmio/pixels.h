// Pel helpers shared by the procedures.
#pragma once

#include <cstdint>

namespace mmio {

// Transparent pels show the dialog background, CLR_PALEGRAY.
inline constexpr uint8_t kPaleGray = 0xCC;

inline uint8_t OverPaleGray(unsigned value, unsigned alpha) {
  return static_cast<uint8_t>((value * alpha + kPaleGray * (255 - alpha) + 127) / 255);
}

// Colour already multiplied by its alpha, over pale grey.
inline uint8_t PremultipliedOverPaleGray(unsigned value, unsigned alpha) {
  unsigned under = (kPaleGray * (255 - alpha) + 127) / 255;
  return static_cast<uint8_t>(value + under > 255 ? 255 : value + under);
}

// One row of RGBA (8 bits each) to BGR over pale grey.
inline void RgbaRowToBgr(const uint8_t* rgba, uint8_t* bgr, uint32_t pels) {
  for (uint32_t x = 0; x < pels; ++x, rgba += 4, bgr += 3) {
    unsigned a = rgba[3];
    if (a == 255) {
      bgr[0] = rgba[2];
      bgr[1] = rgba[1];
      bgr[2] = rgba[0];
    } else {
      bgr[0] = OverPaleGray(rgba[2], a);
      bgr[1] = OverPaleGray(rgba[1], a);
      bgr[2] = OverPaleGray(rgba[0], a);
    }
  }
}

// One row of RGB (8 bits each) to BGR.
inline void RgbRowToBgr(const uint8_t* rgb, uint8_t* bgr, uint32_t pels) {
  for (uint32_t x = 0; x < pels; ++x, rgb += 3, bgr += 3) {
    bgr[0] = rgb[2];
    bgr[1] = rgb[1];
    bgr[2] = rgb[0];
  }
}

}  // namespace mmio
