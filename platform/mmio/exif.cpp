#include "exif.h"

#include <cstring>

#include "bytes.h"

namespace mmio {

unsigned ExifOrientation(const uint8_t* data, size_t size) {
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const uint8_t* tiff = data + 6;
  size_t length = size - 6;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    little = false;
  } else {
    return 1;
  }
  auto u16 = [&](size_t at) { return little ? Le16(tiff + at) : Be16(tiff + at); };
  auto u32 = [&](size_t at) { return little ? Le32(tiff + at) : Be32(tiff + at); };
  if (u16(2) != 42) return 1;
  uint64_t ifd = u32(4);
  if (ifd + 2 > length) return 1;
  unsigned entries = u16(ifd);
  for (unsigned i = 0; i < entries; ++i) {
    uint64_t entry = ifd + 2 + 12ull * i;
    if (entry + 12 > length) return 1;
    if (u16(entry) != 0x0112) continue;
    if (u16(entry + 2) != 3 /* SHORT */) return 1;
    unsigned value = u16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace mmio
