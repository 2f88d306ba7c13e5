// The seam through which a display tells image I/O the colour space of its
// screen, without image I/O knowing any display: the native display sets
// the screen's ICC profile when it starts (and again when it changes).
// PICMOOR_DISPLAY_PROFILE, when it names a usable profile, wins over it;
// without either the display is sRGB.
#pragma once

#include <cstdint>
#include <vector>

namespace mmio {

// An empty profile: the screen says nothing (sRGB). Rows already delivered
// keep the colours they had.
void SetScreenProfile(std::vector<uint8_t> icc);

}  // namespace mmio
