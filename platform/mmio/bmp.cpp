// The platform's own bitmap files: OS/2 1.x and 2.x headers (also inside a
// bitmap array) and the Windows headers, 1/4/8 bits with their colour table,
// 16/24/32 bits as BGR, RLE8 and RLE4. Bottom-up rows are read straight from
// the file as they are asked for; top-down files are read by seeking.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "byte_stream.h"
#include "bytes.h"
#include "ioproc.h"
#include "limits.h"
#include "pixels.h"

namespace mmio {
namespace {

enum Compression { kNone, kRle8, kRle4, kBitFields };

// How much of its pel data a damaged file may lack and still be read.
constexpr uint64_t kMaxShortfall = 1024;

struct BmpLayout {
  uint64_t bitsOffset = 0;
  uint32_t cx = 0;
  uint32_t cy = 0;
  bool topDown = false;
  unsigned bits = 0;
  Compression compression = kNone;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

bool ValidInfoSize(uint32_t size) { return size == 12 || (size >= 16 && size <= 64) || size == 108 || size == 124; }

// Offset of the file header proper: 0, or 14 inside an OS/2 bitmap array.
bool FileHeaderOffset(std::span<const uint8_t> b, size_t& offset) {
  if (b.size() >= 18 && b[0] == 'B' && b[1] == 'M' && ValidInfoSize(Le32(&b[14]))) {
    offset = 0;
    return true;
  }
  if (b.size() >= 32 && b[0] == 'B' && b[1] == 'A' && b[14] == 'B' && b[15] == 'M' && ValidInfoSize(Le32(&b[28]))) {
    offset = 14;
    return true;
  }
  return false;
}

bool IdentifyBmp(const FileHead& head) {
  size_t offset;
  return FileHeaderOffset(head.bytes, offset);
}

bool ParseLayout(const File& file, BmpLayout& layout, ImageFormat& format) {
  uint8_t h[14 + 14 + 124 + 16] = {};
  size_t n = file.ReadAt(0, h, sizeof h);
  size_t base;
  if (!FileHeaderOffset(std::span<const uint8_t>(h, n), base)) return false;
  const uint8_t* info = h + base + 14;
  uint32_t infoSize = Le32(info);
  if (n < base + 14 + std::min<uint32_t>(infoSize, 64)) return false;
  layout.bitsOffset = Le32(h + base + 10);

  uint32_t compression = 0;
  uint64_t paletteAt = base + 14 + infoSize;
  unsigned entryBytes = 4;
  uint32_t colorsUsed = 0;
  int64_t height;
  if (infoSize == 12) {
    layout.cx = Le16(info + 4);
    height = Le16(info + 6);
    layout.bits = Le16(info + 10);
    entryBytes = 3;
  } else {
    bool windows = infoSize == 40 || infoSize >= 52;
    int32_t width = static_cast<int32_t>(Le32(info + 4));
    height = windows ? static_cast<int32_t>(Le32(info + 8)) : static_cast<int64_t>(Le32(info + 8));
    if (width <= 0) return false;
    layout.cx = static_cast<uint32_t>(width);
    layout.bits = infoSize >= 16 ? Le16(info + 14) : 0;
    compression = infoSize >= 20 ? Le32(info + 16) : 0;
    colorsUsed = infoSize >= 36 ? Le32(info + 32) : 0;
    if (windows && (compression == 3 || compression == 6)) {
      // Masks are part of the larger headers, or follow the 40-byte one.
      unsigned count = compression == 6 ? 4 : 3;
      const uint8_t* masks = info + 40;
      if (infoSize == 40) {
        paletteAt += 4 * count;
        if (n < base + 14 + 40 + 4 * count) return false;
      } else if (infoSize < 56) {
        count = 3;
      } else {
        count = 4;
      }
      for (unsigned i = 0; i < count; ++i) layout.masks[i] = Le32(masks + 4 * i);
      compression = 3;
    } else if (!windows && compression > 2) {
      return false;  // OS/2 Huffman and RLE24 are not read
    }
  }
  if (height < 0) {
    layout.topDown = true;
    height = -height;
  }
  if (height <= 0 || !ImageFits(layout.cx, static_cast<uint64_t>(height), 0)) return false;
  layout.cy = static_cast<uint32_t>(height);

  switch (compression) {
    case 0: layout.compression = kNone; break;
    case 1: layout.compression = kRle8; break;
    case 2: layout.compression = kRle4; break;
    case 3: layout.compression = kBitFields; break;
    default: return false;
  }
  unsigned bits = layout.bits;
  bool valid = (layout.compression == kNone && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                                                bits == 32)) ||
               (layout.compression == kRle8 && bits == 8) || (layout.compression == kRle4 && bits == 4) ||
               (layout.compression == kBitFields && (bits == 16 || bits == 32));
  // Run-length data always starts at the bottom.
  if (!valid || (layout.topDown && (layout.compression == kRle8 || layout.compression == kRle4))) return false;
  if (layout.compression == kNone && bits == 16) {
    layout.masks[0] = 0x7C00;
    layout.masks[1] = 0x03E0;
    layout.masks[2] = 0x001F;
  }

  // Uncompressed pels cannot be smaller than they claim: a file holding a
  // tiny part of them is not an image of that size but a forged header.
  if (layout.compression == kNone || layout.compression == kBitFields) {
    uint64_t claimed = RowStride(layout.cx, static_cast<USHORT>(bits)) * static_cast<uint64_t>(layout.cy);
    uint64_t held = file.Size() > layout.bitsOffset ? file.Size() - layout.bitsOffset : 0;
    if (claimed > held * kMaxShortfall + 65536) return false;
  }

  format.cx = layout.cx;
  format.cy = layout.cy;
  format.bitCount = static_cast<USHORT>(bits <= 8 ? bits : 24);
  if (bits <= 8) {
    uint32_t count = 1u << bits;
    if (colorsUsed && colorsUsed < count) count = colorsUsed;
    // Headers without a colour count: the table ends where the pels begin.
    if (layout.bitsOffset > paletteAt && (layout.bitsOffset - paletteAt) / entryBytes < count)
      count = static_cast<uint32_t>((layout.bitsOffset - paletteAt) / entryBytes);
    uint8_t table[256 * 4] = {};
    size_t got = file.ReadAt(paletteAt, table, count * entryBytes);
    format.colorsUsed = count;
    for (uint32_t i = 0; i < count && (i + 1) * entryBytes <= got; ++i) {
      const uint8_t* e = table + i * entryBytes;
      format.palette[i] = RGB2{e[0], e[1], e[2], 0};
    }
  }
  return true;
}

// One colour channel of a masked pel, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  unsigned shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (!m) return;
    shift = static_cast<unsigned>(std::countr_zero(m));
    max = m >> shift;
  }
  uint8_t Of(uint32_t pel) const { return max ? static_cast<uint8_t>(((pel & mask) >> shift) * 255 / max) : 0; }
};

class UncompressedReader : public ImageReader {
 public:
  UncompressedReader(File file, const BmpLayout& layout, const ImageFormat& format)
      : ImageReader(format),
        file_(std::move(file)),
        layout_(layout),
        fileStride_(RowStride(layout.cx, static_cast<USHORT>(layout.bits))),
        red_(layout.masks[0]),
        green_(layout.masks[1]),
        blue_(layout.masks[2]),
        alpha_(layout.masks[3]) {}

  size_t ReadRow(ULONG row, uint8_t* out) override {
    uint64_t fileRow = layout_.topDown ? layout_.cy - 1 - row : row;
    uint64_t at = layout_.bitsOffset + fileRow * fileStride_;
    if (layout_.bits <= 8 || (layout_.bits == 24 && layout_.compression == kNone))
      return file_.ReadAt(at, out, fileStride_);

    scratch_.resize(fileStride_);
    size_t got = file_.ReadAt(at, scratch_.data(), fileStride_);
    if (layout_.bits == 32 && layout_.compression == kNone) {
      size_t pels = std::min<size_t>(got / 4, layout_.cx);
      for (size_t x = 0; x < pels; ++x) std::memcpy(out + 3 * x, &scratch_[4 * x], 3);
      return pels * 3;
    }
    unsigned bytes = layout_.bits / 8;
    size_t pels = std::min<size_t>(got / bytes, layout_.cx);
    for (size_t x = 0; x < pels; ++x) {
      uint32_t pel = bytes == 2 ? Le16(&scratch_[2 * x]) : Le32(&scratch_[4 * x]);
      uint8_t* o = out + 3 * x;
      o[0] = blue_.Of(pel);
      o[1] = green_.Of(pel);
      o[2] = red_.Of(pel);
      if (alpha_.mask) {
        unsigned a = alpha_.Of(pel);
        for (int c = 0; c < 3; ++c) o[c] = OverPaleGray(o[c], a);
      }
    }
    return pels * 3;
  }

 private:
  File file_;
  BmpLayout layout_;
  size_t fileStride_;
  Channel red_, green_, blue_, alpha_;
  std::vector<uint8_t> scratch_;
};

// Run-length data decoded as it is asked for: it runs from the bottom row
// up, so each row is complete once the stream has moved past it.
class RleReader : public ImageReader {
 public:
  RleReader(File file, const BmpLayout& layout, const ImageFormat& format)
      : ImageReader(format),
        file_(std::move(file)),
        stream_(file_, layout.bitsOffset),
        four_(layout.compression == kRle4),
        row_(layout.cx, 0) {}

  size_t ReadRow(ULONG row, uint8_t* out) override {
    if (done_ && row > y_) {
      if (!complete_) return 0;  // the file ended before its data did
      std::memset(out, 0, stride_);
      return stride_;
    }
    if (row < y_) {  // skipped by a delta or line end
      std::memset(out, 0, stride_);
      return stride_;
    }
    while (!done_ && y_ == row) Step();
    Emit(out);
    std::fill(row_.begin(), row_.end(), 0);
    return stride_;
  }

 private:
  void Put(uint8_t index) {
    if (x_ < row_.size()) row_[x_] = index;
    ++x_;
  }

  bool Byte(uint8_t& b) {
    if (stream_.Next(b)) return true;
    done_ = true;
    return false;
  }

  void Step() {
    uint8_t count, value;
    if (!Byte(count) || !Byte(value)) return;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) Put(four_ ? (i % 2 ? value & 0x0F : value >> 4) : value);
      return;
    }
    switch (value) {
      case 0:  // end of line
        ++y_;
        x_ = 0;
        return;
      case 1:  // end of bitmap
        done_ = true;
        complete_ = true;
        return;
      case 2: {  // delta
        uint8_t dx, dy;
        if (!Byte(dx) || !Byte(dy)) return;
        x_ += dx;
        y_ += dy;
        return;
      }
      default: {  // a literal run, padded to a 16-bit boundary
        unsigned bytes = four_ ? (value + 1u) / 2 : value;
        uint8_t b = 0;
        for (unsigned i = 0; i < value; ++i) {
          if (!four_ || i % 2 == 0)
            if (!Byte(b)) return;
          Put(four_ ? (i % 2 ? b & 0x0F : b >> 4) : b);
        }
        if (bytes % 2) Byte(b);
      }
    }
  }

  void Emit(uint8_t* out) {
    if (!four_) {
      std::memcpy(out, row_.data(), row_.size());
      std::memset(out + row_.size(), 0, stride_ - row_.size());
      return;
    }
    std::memset(out, 0, stride_);
    for (size_t x = 0; x < row_.size(); ++x) out[x / 2] |= x % 2 ? row_[x] : row_[x] << 4;
  }

  File file_;
  ByteStream stream_;
  bool four_;
  std::vector<uint8_t> row_;
  uint32_t x_ = 0;
  uint32_t y_ = 0;
  bool done_ = false;
  bool complete_ = false;
};

std::unique_ptr<ImageReader> OpenBmp(File file) {
  BmpLayout layout;
  ImageFormat format;
  if (!ParseLayout(file, layout, format)) return nullptr;
  if (layout.compression == kRle8 || layout.compression == kRle4)
    return std::make_unique<RleReader>(std::move(file), layout, format);
  return std::make_unique<UncompressedReader>(std::move(file), layout, format);
}

}  // namespace

const IOProc kBmpProc{
    mmioFOURCC('O', 'S', '2', '0'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "BMP",
    IdentifyBmp, OpenBmp,
};

}  // namespace mmio
