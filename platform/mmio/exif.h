// The orientation tag of an EXIF block (APP1 of a JPEG file).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mmio {

// 1 to 8 as the tag gives it; 1 (as stored) when the block has none or is
// damaged.
unsigned ExifOrientation(const uint8_t* data, size_t size);

}  // namespace mmio
