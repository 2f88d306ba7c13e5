#include "row_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace gpi {

// Rows are read four bytes at a time into 0x00RRGGBB pels.
static_assert(std::endian::native == std::endian::little);

namespace {

bool IsSupportedDepth(USHORT bitCount) {
  return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
}

uint32_t TableEntry(std::span<const RGB2> table, unsigned index) {
  // An index past the end of a short table reads as black.
  if (index >= table.size()) return 0;
  const RGB2& c = table[index];
  return (uint32_t{c.bRed} << 16) | (uint32_t{c.bGreen} << 8) | c.bBlue;
}

// The table as pels, one lookup a pel. Made again only when the table
// changes: a picture's rows come one call at a time with the same one.
const uint32_t* EightBitLookup(std::span<const RGB2> table) {
  thread_local std::array<RGB2, 256> made{};
  thread_local size_t madeSize = SIZE_MAX;
  thread_local uint32_t lookup[256];
  const size_t size = std::min<size_t>(table.size(), 256);
  if (size != madeSize || std::memcmp(made.data(), table.data(), size * sizeof(RGB2)) != 0) {
    std::copy_n(table.begin(), size, made.begin());
    madeSize = size;
    for (unsigned i = 0; i < 256; ++i) lookup[i] = TableEntry(table, i);
  }
  return lookup;
}

// Offset of cclrUsed in the header: present only when cbFix reaches past it.
constexpr size_t kColorsUsedEnd = offsetof(BITMAPINFOHEADER2, cclrUsed) + sizeof(ULONG);
// Comes to 16 bytes, the shortest header accepted: it ends with the bit count.
constexpr size_t kMinHeader = offsetof(BITMAPINFOHEADER2, cBitCount) + sizeof(USHORT);

}  // namespace

size_t RowBytes(ULONG width, USHORT bitCount) {
  if (!IsSupportedDepth(bitCount)) return 0;
  // Rows are padded to four bytes: 3 pels of 24 bits are 72 bits, and 103 / 32 * 4 = 12 bytes.
  // Widening first keeps a large width from overflowing.
  return static_cast<size_t>((uint64_t{width} * bitCount + 31) / 32 * 4);
}

bool DescribeRows(const BITMAPINFO2* info, RowFormat& format) {
  if (!info || info->cbFix < kMinHeader || info->cbFix > sizeof(BITMAPINFOHEADER2)) return false;
  if (!IsSupportedDepth(info->cBitCount)) return false;
  format.bitCount = info->cBitCount;
  format.width = info->cx;
  format.table = {};
  if (info->cBitCount <= 8) {
    size_t entries = size_t{1} << info->cBitCount;
    // A count of 0 means the full table, and a larger one is capped: for 8 bits, 16 gives 16
    // entries and 1000 gives 256.
    if (info->cbFix >= kColorsUsedEnd && info->cclrUsed != 0) entries = std::min<size_t>(entries, info->cclrUsed);
    const auto* table = reinterpret_cast<const RGB2*>(reinterpret_cast<const BYTE*>(info) + info->cbFix);
    // The span points into the caller's structure, which must outlive the format.
    format.table = std::span<const RGB2>(table, entries);
  }
  return true;
}

void RowToPels(const RowFormat& format, const BYTE* row, uint32_t* pels, size_t count) {
  switch (format.bitCount) {
    case 1:
      for (size_t x = 0; x < count; ++x) pels[x] = TableEntry(format.table, (row[x / 8] >> (7 - x % 8)) & 1);
      break;
    case 4:
      for (size_t x = 0; x < count; ++x)
        pels[x] = TableEntry(format.table, x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
      break;
    case 8: {
      const uint32_t* lookup = EightBitLookup(format.table);
      // Four lookups before their stores: the stores cannot then make the
      // compiler read the row and the table again.
      size_t x = 0;
      for (; x + 4 <= count; x += 4) {
        const uint32_t a = lookup[row[x]], b = lookup[row[x + 1]], c = lookup[row[x + 2]], d = lookup[row[x + 3]];
        pels[x] = a;
        pels[x + 1] = b;
        pels[x + 2] = c;
        pels[x + 3] = d;
      }
      for (; x < count; ++x) pels[x] = lookup[row[x]];
      break;
    }
    case 24:
      // Four bytes at a time, masked, for all but the last pel, which may
      // end the row exactly.
      for (size_t x = 0; x + 1 < count; ++x, row += 3) {
        uint32_t pel;
        std::memcpy(&pel, row, 4);
        pels[x] = pel & 0xFFFFFF;
      }
      if (count > 0) pels[count - 1] = (uint32_t{row[2]} << 16) | (uint32_t{row[1]} << 8) | row[0];
      break;
    case 32:
      for (size_t x = 0; x < count; ++x, row += 4) {
        uint32_t pel;
        std::memcpy(&pel, row, 4);
        pels[x] = pel & 0xFFFFFF;
      }
      break;
  }
}

void PelsToRow(USHORT bitCount, const uint32_t* pels, size_t count, BYTE* row, size_t rowBytes) {
  // Clears the row padding and, at 32 bits, the fourth byte of each pel, which the loop does not
  // write.
  std::memset(row, 0, rowBytes);
  const size_t step = bitCount == 32 ? 4 : 3;
  for (size_t x = 0; x < count; ++x, row += step) {
    row[0] = static_cast<BYTE>(pels[x]);
    row[1] = static_cast<BYTE>(pels[x] >> 8);
    row[2] = static_cast<BYTE>(pels[x] >> 16);
  }
}

}  // namespace gpi
