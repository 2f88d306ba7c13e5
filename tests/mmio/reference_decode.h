// Reference decodes by the formats' own command-line tools, and how far a
// load through the image I/O procedures is from one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mmio_fixture.h"

namespace mmio_test {

// 8-bit RGBA, top row first.
struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pels;
};

using test_bytes::RunTool;

// PAM (P7) or PPM (P6), 8 or 16 bits a sample; PNG of any kind.
bool ReadPnm(const std::string& path, Rgba& out);
bool ReadPngRgba(const std::string& path, Rgba& out);

// The largest difference of any channel of any pel, the reference put over
// pale grey as the procedures do; -1 when the sizes differ.
int MaxDifference(const Loaded& img, const Rgba& reference);

}  // namespace mmio_test
