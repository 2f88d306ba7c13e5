// Shared by the image I/O tests: a temporary folder per test, and a load
// that goes through the public calls the way the loader does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image_bytes.h"
#include "mmio/mmio.h"

namespace mmio_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::string dir_;
};

struct Bgr {
  uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Bgr& c);

struct Loaded {
  bool identified = false;
  MMFORMATINFO formatInfo{};
  HMMIO handle = 0;
  bool header = false;
  MMIMAGEHEADER image{};
  size_t stride = 0;
  std::vector<std::vector<uint8_t>> rows;  // as read, bottom row first
  std::vector<LONG> results;               // mmioRead's result for each row

  ULONG Width() const { return image.mmbiHeader.cx; }
  ULONG Height() const { return image.mmbiHeader.cy; }
  USHORT Bits() const { return image.mmbiHeader.cBitCount; }
  // y counts from the bottom, as rows come.
  Bgr Pel(uint32_t x, uint32_t yFromBottom) const;
  Bgr PelFromTop(uint32_t x, uint32_t yFromTop) const { return Pel(x, Height() - 1 - yFromTop); }
  uint8_t Index(uint32_t x, uint32_t yFromBottom) const;
  Bgr PaletteEntry(unsigned i) const {
    return {image.bmiColors[i].bBlue, image.bmiColors[i].bGreen, image.bmiColors[i].bRed};
  }
};

// Identify, open translated, read the header and every row (each into a
// fresh buffer filled with 0xEE), close. Stops after a step that fails.
Loaded Load(const std::string& path);

inline constexpr Bgr kPaleGray{0xCC, 0xCC, 0xCC};

// Loads many damaged copies of a valid file (bytes overwritten, runs
// dropped, cut short; the same copies every run): each must load or be
// refused, never crash, and never claim more than a 16-bit size.
void ExpectSurvivesDamage(const std::vector<uint8_t>& valid, const std::string& name);

using test_bytes::Put16;
using test_bytes::Put32;
using test_bytes::ReadFile;

}  // namespace mmio_test
