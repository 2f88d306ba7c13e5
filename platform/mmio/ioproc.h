// The table of I/O procedures behind the public calls: each one recognises
// files by their content and, for images, opens a reader that hands out the
// translated rows bottom row first.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "file.h"
#include "mmio/mmio.h"

namespace mmio {

// The translated image: 24-bit BGR, or 1/4/8-bit indices into palette.
struct ImageFormat {
  ULONG cx = 0;
  ULONG cy = 0;
  USHORT bitCount = 24;
  ULONG colorsUsed = 0;
  std::array<RGB2, 256> palette{};
};

// Bytes of one translated row: 4 × ⌈cx × bits / 32⌉.
inline size_t RowStride(ULONG cx, USHORT bitCount) {
  return ((static_cast<size_t>(cx) * bitCount + 31) / 32) * 4;
}

class ImageReader {
 public:
  explicit ImageReader(const ImageFormat& format)
      : format_(format), stride_(RowStride(format.cx, format.bitCount)) {}
  virtual ~ImageReader() = default;
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  const ImageFormat& Format() const { return format_; }
  size_t Stride() const { return stride_; }

  // Writes translated row `row` (0 is the image's bottom row; rows come in
  // order) into a buffer of Stride() bytes. Returns the bytes delivered:
  // the stride, fewer for a row the file only partly holds, 0 for one it
  // does not hold (the buffer is then left as it was).
  virtual size_t ReadRow(ULONG row, uint8_t* out) = 0;

  // The rows will be read: a reader whose first row waits for the whole
  // decode may start it now on a helper thread, so that it runs while the
  // caller gets ready for the rows.
  virtual void ReadAhead() {}

 protected:
  ImageFormat format_;
  size_t stride_;
};

// What identification looks at: the first bytes and the file's size, and
// the file itself for a format whose marks may lie further in.
struct FileHead {
  std::span<const uint8_t> bytes;
  uint64_t fileSize = 0;
  const File* file = nullptr;
};

struct IOProc {
  FOURCC fcc;
  ULONG ioProcType;
  ULONG mediaType;
  ULONG flags;
  const char* defaultExt;
  bool (*identify)(const FileHead& head);
  // Null for identify-only procedures; returns null for a file it refuses.
  std::unique_ptr<ImageReader> (*open)(File file);
};

extern const IOProc kBmpProc;
extern const IOProc kJpegProc;
extern const IOProc kPngProc;
extern const IOProc kGifProc;
extern const IOProc kTiffProc;
extern const IOProc kWebpProc;
extern const IOProc kSvgProc;
extern const IOProc kRawProc;
extern const IOProc kHeifProc;
extern const IOProc kAvifProc;
extern const IOProc kJxlProc;
extern const IOProc kWaveProc;
extern const IOProc kDosProc;

// Formats first, the plain-file procedure last: it takes anything.
const std::vector<const IOProc*>& IOProcTable();
const IOProc* FindIOProc(FOURCC fcc);

}  // namespace mmio
