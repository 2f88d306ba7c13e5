// The platform's own bitmap files: OS/2 1.x and 2.x headers (also inside a
// bitmap array) and the Windows headers, 1/4/8 bits with their colour table,
// 16/24/32 bits as BGR, RLE8, RLE4, OS/2's RLE24 and Huffman 1D. Bottom-up
// rows are read straight from the file as they are asked for; top-down files
// are read by seeking.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "byte_stream.h"
#include "bytes.h"
#include "colour.h"
#include "ioproc.h"
#include "libtiff_messages.h"
#include "limits.h"
#include "pixels.h"

namespace mmio {
namespace {

// Bitmaps say nothing of their colours: sRGB, brought to the display's.
Conversion SrgbToDisplay() { return Conversion::For(FileColour{}, PelLayout::Bgr); }

enum Compression { kNone, kRle8, kRle4, kBitFields, kHuffman1D, kRle24 };

// OS/2's compression numbers, kept apart from Windows' meaning of 3 and 4.
constexpr uint32_t kOs2Huffman1D = 0x100 + 3;
constexpr uint32_t kOs2Rle24 = 0x100 + 4;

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
    // 64 bytes and the sizes below it other than Windows' own are OS/2 2.x.
    bool windows = infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize >= 108;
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
    } else if (!windows && (compression == 3 || compression == 4)) {
      // OS/2 gives these numbers to Huffman 1D and RLE24, which Windows
      // gives to bit fields and JPEG.
      compression = compression == 3 ? kOs2Huffman1D : kOs2Rle24;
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
    case kOs2Huffman1D: layout.compression = kHuffman1D; break;
    case kOs2Rle24: layout.compression = kRle24; break;
    default: return false;
  }
  unsigned bits = layout.bits;
  bool valid = (layout.compression == kNone && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                                                bits == 32)) ||
               (layout.compression == kRle8 && bits == 8) || (layout.compression == kRle4 && bits == 4) ||
               (layout.compression == kBitFields && (bits == 16 || bits == 32)) ||
               (layout.compression == kHuffman1D && bits == 1) || (layout.compression == kRle24 && bits == 24);
  // Compressed data always starts at the bottom.
  bool compressed = layout.compression != kNone && layout.compression != kBitFields;
  if (!valid || (layout.topDown && compressed)) return false;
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
    SrgbToDisplay().ConvertPalette(format.palette, count);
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
  // BGR pels from the file's, in the display's colours.
  size_t Converted(uint8_t* out, size_t bytes) {
    if (layout_.bits > 8) conversion_.Convert(out, out, static_cast<uint32_t>(std::min<size_t>(bytes / 3, layout_.cx)));
    return bytes;
  }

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
      return Converted(out, file_.ReadAt(at, out, fileStride_));

    scratch_.resize(fileStride_);
    size_t got = file_.ReadAt(at, scratch_.data(), fileStride_);
    if (layout_.bits == 32 && layout_.compression == kNone) {
      size_t pels = std::min<size_t>(got / 4, layout_.cx);
      for (size_t x = 0; x < pels; ++x) std::memcpy(out + 3 * x, &scratch_[4 * x], 3);
      return Converted(out, pels * 3);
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
    return Converted(out, pels * 3);
  }

 private:
  File file_;
  BmpLayout layout_;
  size_t fileStride_;
  Channel red_, green_, blue_, alpha_;
  std::vector<uint8_t> scratch_;
  Conversion conversion_ = SrgbToDisplay();
};

// Run-length data decoded as it is asked for: it runs from the bottom row
// up, so each row is complete once the stream has moved past it. RLE8 and
// RLE4 runs are of indices, OS/2's RLE24 runs of BGR pels.
class RleReader : public ImageReader {
 public:
  RleReader(File file, const BmpLayout& layout, const ImageFormat& format)
      : ImageReader(format),
        file_(std::move(file)),
        stream_(file_, layout.bitsOffset),
        four_(layout.compression == kRle4),
        pelBytes_(layout.compression == kRle24 ? 3 : 1),
        row_(static_cast<size_t>(layout.cx) * pelBytes_, 0) {}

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
    if (pelBytes_ == 3) conversion_.Convert(row_.data(), row_.data(), format_.cx);
    Emit(out);
    std::fill(row_.begin(), row_.end(), 0);
    return stride_;
  }

 private:
  void Put(const uint8_t* pel) {
    if (x_ < format_.cx) std::memcpy(&row_[static_cast<size_t>(x_) * pelBytes_], pel, pelBytes_);
    ++x_;
  }
  void PutIndex(uint8_t index) { Put(&index); }

  bool Byte(uint8_t& b) {
    if (stream_.Next(b)) return true;
    done_ = true;
    return false;
  }

  // The rest of a pel whose first byte has been read.
  bool RestOfPel(uint8_t* pel) {
    for (unsigned i = 1; i < pelBytes_; ++i)
      if (!Byte(pel[i])) return false;
    return true;
  }

  void Step() {
    uint8_t count, pel[3];
    if (!Byte(count) || !Byte(pel[0])) return;
    if (count > 0) {
      if (!RestOfPel(pel)) return;
      for (unsigned i = 0; i < count; ++i) {
        if (four_) {
          PutIndex(i % 2 ? pel[0] & 0x0F : pel[0] >> 4);
        } else {
          Put(pel);
        }
      }
      return;
    }
    switch (unsigned value = pel[0]) {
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
        unsigned bytes = four_ ? (value + 1u) / 2 : value * pelBytes_;
        uint8_t b = 0;
        for (unsigned i = 0; i < value; ++i) {
          if (four_) {
            if (i % 2 == 0 && !Byte(b)) return;
            PutIndex(i % 2 ? b & 0x0F : b >> 4);
            continue;
          }
          if (!Byte(pel[0]) || !RestOfPel(pel)) return;
          Put(pel);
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
  unsigned pelBytes_;
  std::vector<uint8_t> row_;
  Conversion conversion_ = SrgbToDisplay();
  uint32_t x_ = 0;
  uint32_t y_ = 0;
  bool done_ = false;
  bool complete_ = false;
};

// OS/2's Huffman 1D is the one-dimensional coding of ITU-T T.4 (fax), white
// runs as 0 and black as 1, bottom row first. libtiff's fax decoder reads it
// from a small TIFF header made up in front of the file's coded data, a row
// at a time as the rows are asked for.
class Huffman1DReader : public ImageReader {
 public:
  static std::unique_ptr<ImageReader> Open(File file, const BmpLayout& layout, const ImageFormat& format) {
    std::unique_ptr<Huffman1DReader> reader(new Huffman1DReader(std::move(file), layout, format));
    if (!reader->OpenTiff()) return nullptr;
    return reader;
  }

  ~Huffman1DReader() override {
    if (tif_) TIFFClose(tif_);
  }

  size_t ReadRow(ULONG row, uint8_t* out) override {
    if (failed_) return 0;
    scanline_.assign(stride_, 0);
    if (TIFFReadScanline(tif_, scanline_.data(), row, 0) < 0) {
      failed_ = true;  // the decoder's place in the data is lost
      return 0;
    }
    std::memcpy(out, scanline_.data(), stride_);
    return stride_;
  }

 private:
  Huffman1DReader(File file, const BmpLayout& layout, const ImageFormat& format)
      : ImageReader(format), file_(std::move(file)), dataOffset_(layout.bitsOffset) {}

  bool OpenTiff() {
    SilenceLibtiff();
    uint64_t dataBytes = file_.Size() > dataOffset_ ? file_.Size() - dataOffset_ : 0;
    if (dataBytes == 0 || dataBytes > UINT32_MAX) return false;
    // The standard's own form starts each row with an end-of-line code (at
    // least 11 zero bits, then a 1); without one, libtiff's reading of rows
    // that each start on a byte is the only other form in use.
    uint8_t first[4] = {};
    size_t got = file_.ReadAt(dataOffset_, first, sizeof first);
    bool endOfLineCodes = got == sizeof first && (Be32(first) >> 21) == 0;
    MakeHeader(static_cast<uint32_t>(dataBytes), endOfLineCodes ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTRLE);
    tif_ = TIFFClientOpen("huffman", "rm", this, Read, Write, Seek, Close, Size, Map, Unmap);
    return tif_ != nullptr;
  }

  void MakeHeader(uint32_t dataBytes, uint16_t compression) {
    struct Entry {
      uint16_t tag, type;
      uint32_t value;
    };
    constexpr uint16_t kShort = 3, kLong = 4;
    std::vector<Entry> entries = {
        {TIFFTAG_IMAGEWIDTH, kLong, format_.cx},
        {TIFFTAG_IMAGELENGTH, kLong, format_.cy},
        {TIFFTAG_BITSPERSAMPLE, kShort, 1},
        {TIFFTAG_COMPRESSION, kShort, compression},
        {TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISWHITE},
        {TIFFTAG_STRIPOFFSETS, kLong, 0},  // set below, once the header's size is known
        {TIFFTAG_SAMPLESPERPIXEL, kShort, 1},
        {TIFFTAG_ROWSPERSTRIP, kLong, format_.cy},
        {TIFFTAG_STRIPBYTECOUNTS, kLong, dataBytes},
    };
    if (compression == COMPRESSION_CCITTFAX3) entries.push_back({TIFFTAG_GROUP3OPTIONS, kLong, 0});
    const uint32_t headerBytes = static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4);
    entries[5].value = headerBytes;
    auto put16 = [&](uint32_t v) { header_.insert(header_.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    };
    header_ = {'I', 'I', 42, 0};
    put32(8);
    put16(static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
      put16(e.tag);
      put16(e.type);
      put32(1);
      if (e.type == kShort) {
        put16(e.value);
        put16(0);
      } else {
        put32(e.value);
      }
    }
    put32(0);  // no next directory
  }

  // The made-up TIFF: the header, then the file from its coded data on.
  static Huffman1DReader& Of(thandle_t h) { return *static_cast<Huffman1DReader*>(h); }
  static tmsize_t Read(thandle_t h, void* buffer, tmsize_t n) {
    Huffman1DReader& r = Of(h);
    auto* out = static_cast<uint8_t*>(buffer);
    size_t want = static_cast<size_t>(n), done = 0;
    if (r.position_ < r.header_.size()) {
      done = std::min(want, static_cast<size_t>(r.header_.size() - r.position_));
      std::memcpy(out, r.header_.data() + r.position_, done);
    }
    uint64_t at = r.position_ + done;
    if (done < want) done += r.file_.ReadAt(r.dataOffset_ + (at - r.header_.size()), out + done, want - done);
    r.position_ += done;
    return static_cast<tmsize_t>(done);
  }
  static tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    Huffman1DReader& r = Of(h);
    switch (whence) {
      case SEEK_SET: r.position_ = offset; break;
      case SEEK_CUR: r.position_ += offset; break;
      case SEEK_END: r.position_ = Size(h) + offset; break;
    }
    return r.position_;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t h) {
    Huffman1DReader& r = Of(h);
    return r.header_.size() + (r.file_.Size() > r.dataOffset_ ? r.file_.Size() - r.dataOffset_ : 0);
  }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  File file_;
  uint64_t dataOffset_;
  std::vector<uint8_t> header_;
  uint64_t position_ = 0;
  TIFF* tif_ = nullptr;
  std::vector<uint8_t> scanline_;
  bool failed_ = false;
};

std::unique_ptr<ImageReader> OpenBmp(File file) {
  BmpLayout layout;
  ImageFormat format;
  if (!ParseLayout(file, layout, format)) return nullptr;
  if (layout.compression == kRle8 || layout.compression == kRle4 || layout.compression == kRle24)
    return std::make_unique<RleReader>(std::move(file), layout, format);
  if (layout.compression == kHuffman1D) return Huffman1DReader::Open(std::move(file), layout, format);
  return std::make_unique<UncompressedReader>(std::move(file), layout, format);
}

}  // namespace

const IOProc kBmpProc{
    mmioFOURCC('O', 'S', '2', '0'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "BMP",
    IdentifyBmp, OpenBmp,
};

}  // namespace mmio
