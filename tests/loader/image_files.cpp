/*
 * Builds bitmap and wave files in memory, field by field, and saves them for the loader tests.
 * BmpBytes writes the headers, a full palette for depths up to 8 bits, then padded rows whose pels
 * come from the caller's functions. PaletteSize feeds both the header and BmpDataOffset, so the
 * declared offset and the real start of the pels agree, and a test can cut a file at a chosen pel.
 */
#include "image_files.h"

#include "image_bytes.h"

namespace loader_test {

namespace {
using test_bytes::Put16;
using test_bytes::Put32;
uint32_t PaletteSize(uint16_t bits) { return bits <= 8 ? (1u << bits) : 0; }
}  // namespace

// File header, info header and 4 bytes per palette entry: 54 at 24 bits, 118 at 4 bits, 1078 at 8
// bits.
size_t BmpDataOffset(uint16_t bits) { return 14 + 40 + 4 * PaletteSize(bits); }

std::vector<uint8_t> BmpBytes(uint32_t cx, uint32_t cy, uint16_t bits, const std::vector<Rgb>& palette,
                              const std::function<uint8_t(uint32_t, uint32_t)>& index,
                              const std::function<Rgb(uint32_t, uint32_t)>& colour) {
  // Whole 32-bit words per row: 33 pels at 4 bits are 132 bits, so 163 / 32 * 4 = 20 bytes.
  const uint32_t stride = (cx * bits + 31) / 32 * 4;
  const uint32_t offset = static_cast<uint32_t>(BmpDataOffset(bits));
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + stride * cy);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, cx);
  Put32(out, cy);
  Put16(out, 1);
  Put16(out, bits);
  Put32(out, 0);
  Put32(out, stride * cy);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, PaletteSize(bits));
  Put32(out, 0);
  // Missing entries are written as black, since the offset above counts the full palette.
  for (uint32_t i = 0; i < PaletteSize(bits); ++i) {
    Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
    out.insert(out.end(), {c.b, c.g, c.r, 0});
  }
  for (uint32_t y = 0; y < cy; ++y) {
    std::vector<uint8_t> row(stride, 0);
    for (uint32_t x = 0; x < cx; ++x) {
      // Only the function that fits the depth is called, so the other may be null.
      if (bits == 24) {
        Rgb c = colour(x, y);
        row[3 * x] = c.b;
        row[3 * x + 1] = c.g;
        row[3 * x + 2] = c.r;
      } else if (bits == 8) {
        row[x] = index(x, y);
      } else if (bits == 4) {
        // The left pel takes the high half of the byte: indices 3 and 10 give 0x3A.
        row[x / 2] |= x % 2 ? index(x, y) & 0x0F : index(x, y) << 4;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<uint8_t> WaveBytes() {
  std::vector<uint8_t> out;
  const uint32_t samples = 64;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // Counts everything after these first 8 bytes: 36 + 128 = 164, in a file of 172.
  Put32(out, 36 + samples * 2);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  Put16(out, 1);      // PCM
  Put16(out, 1);      // mono
  Put32(out, 8000);   // samples per second
  Put32(out, 16000);  // bytes per second
  Put16(out, 2);
  Put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, samples * 2);
  out.insert(out.end(), samples * 2, 0);
  return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  test_bytes::SaveFile(path, bytes);
}

}  // namespace loader_test
