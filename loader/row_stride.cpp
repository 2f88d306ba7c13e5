#include "loader/loader.h"

// Bits rounded up to bytes, bytes rounded up to whole 32-bit words.
ULONG RowStride(ULONG width, ULONG bitCount) {
  ULONG bits = width * bitCount;
  ULONG bytes = bits / 8 + ((bits % 8) != 0 ? 1 : 0);
  if (bytes % 4 != 0) bytes = (bytes & ~3UL) + 4;
  return bytes;
}
