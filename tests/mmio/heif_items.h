// HEIF and AVIF files put together by the tests from what the encoders
// wrote: the coded picture of an encoder's file, then a new file around one
// or more such pictures with a rotation, a mirror, a grid or a size claim
// of the test's choosing (the encoders write none of those).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mmio_test {

// The primary item of a file: its type ("hvc1", "av01"), coded bytes, and
// its properties other than the size (decoder configuration, colour).
struct CodedItem {
  std::string type;
  std::vector<uint8_t> data;
  std::vector<std::vector<uint8_t>> properties;
  uint32_t width = 0, height = 0;
};

// Empty type when the file has no primary item the parser understands.
CodedItem PrimaryItem(const std::vector<uint8_t>& file);

struct Composition {
  std::string brand;                // "heic" or "avif"
  std::vector<CodedItem> tiles;     // one: a plain image, unless `grid`; more: a grid
  bool grid = false;                // a grid even of one tile (which heif-enc writes, to crop)
  uint32_t columns = 1;             // of the grid
  uint32_t width = 0, height = 0;   // claimed size (of the grid's output); 0: the tile's
  unsigned quarterTurns = 0;        // irot: anti-clockwise
  int mirror = -1;                  // imir: -1 none, 0 top and bottom exchanged, 1 left and right
};

std::vector<uint8_t> ComposeHeif(const Composition& c);

}  // namespace mmio_test
