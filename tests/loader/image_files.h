// Small image and sound files written byte by byte, so that a test knows
// every pel it expects back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace loader_test {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// An uncompressed Windows bitmap, bottom row first. For 4 and 8 bits the
// palette gives the colours and index(x, y) the pels; for 24 bits colour(x, y).
std::vector<uint8_t> BmpBytes(uint32_t cx, uint32_t cy, uint16_t bits, const std::vector<Rgb>& palette,
                              const std::function<uint8_t(uint32_t, uint32_t)>& index,
                              const std::function<Rgb(uint32_t, uint32_t)>& colour);

// The offset of the pel data in a file made by BmpBytes.
size_t BmpDataOffset(uint16_t bits);

// A RIFF WAVE file with a few samples of silence.
std::vector<uint8_t> WaveBytes();

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace loader_test
