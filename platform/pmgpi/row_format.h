// Scan lines in the platform's bitmap formats, to and from display pels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pmgpi/pmgpi.h"

namespace gpi {

// Bytes of one scan line: each line is a multiple of 4 bytes. 0 when the
// depth is not one of 1, 4, 8, 24 and 32.
size_t RowBytes(ULONG width, USHORT bitCount);

// How a caller's BITMAPINFO2 describes its rows: depth, width and the colour
// table behind the cbFix bytes of the header. Empty when the header is not
// usable.
struct RowFormat {
  USHORT bitCount = 0;
  ULONG width = 0;
  std::span<const RGB2> table;
};
bool DescribeRows(const BITMAPINFO2* info, RowFormat& format);

// Converts the first `count` pels of one scan line.
void RowToPels(const RowFormat& format, const BYTE* row, uint32_t* pels, size_t count);
// Writes `count` pels as one 24- or 32-bit scan line (padding zeroed).
void PelsToRow(USHORT bitCount, const uint32_t* pels, size_t count, BYTE* row, size_t rowBytes);

}  // namespace gpi
