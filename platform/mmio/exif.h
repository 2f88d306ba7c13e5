// What an EXIF block (APP1 of a JPEG file) says about showing the image:
// its orientation tag and its colour space.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mmio {

// 1 to 8 as the tag gives it; 1 (as stored) when the block has none or is
// damaged.
unsigned ExifOrientation(const uint8_t* data, size_t size);

enum class ExifColourSpace { Unknown, Srgb, AdobeRgb };

// ColorSpace 1 is sRGB; "uncalibrated" with the interoperability index
// "R03" is how cameras mark Adobe RGB. Unknown otherwise.
ExifColourSpace ExifColour(const uint8_t* data, size_t size);

}  // namespace mmio
