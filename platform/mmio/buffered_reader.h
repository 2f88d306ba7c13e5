// A reader for formats that decode top to bottom (or in passes): the whole
// image is decoded into a DeliveryBuffer at the first row read, then rows
// go out bottom first and their memory is released behind them.
#pragma once

#include <cstring>

#include "delivery_buffer.h"
#include "ioproc.h"

namespace mmio {

class BufferedReader : public ImageReader {
 public:
  // bufferRowBytes: bytes of one decoded row (the stride unless EmitRow
  // converts).
  BufferedReader(const ImageFormat& format, size_t bufferRowBytes)
      : ImageReader(format), buffer_(format.cy, bufferRowBytes) {}

  size_t ReadRow(ULONG row, uint8_t* out) final {
    DecodeOnce();
    if (!buffer_.Valid() || row >= buffer_.Rows()) return 0;
    size_t delivered = 0;
    if (buffer_.Filled(row)) {
      EmitRow(buffer_.Row(row), out);
      delivered = stride_;
    }
    buffer_.ReleaseBelow(row + 1);
    return delivered;
  }

 // Decodes now rather than at the first row read; true when the decode
  // filled every row. For formats that refuse a file they cannot decode
  // whole.
  bool DecodeWhole() {
    DecodeOnce();
    if (!buffer_.Valid()) return false;
    for (uint32_t row = 0; row < buffer_.Rows(); ++row)
      if (!buffer_.Filled(row)) return false;
    return true;
  }

 protected:
  // Fills buffer_ rows (delivery order: 0 is the bottom) and marks each one
  // filled; stops quietly at a decoding error.
  virtual void Decode() = 0;
  virtual void EmitRow(const uint8_t* decoded, uint8_t* out) { std::memcpy(out, decoded, stride_); }

  // Row y counted from the top, where most decoders write.
  uint8_t* TopRow(uint32_t y) { return buffer_.Row(format_.cy - 1 - y); }
  void MarkTopRow(uint32_t y) { buffer_.MarkFilled(format_.cy - 1 - y); }

  DeliveryBuffer buffer_;

 private:
  void DecodeOnce() {
    if (decoded_) return;
    decoded_ = true;
    if (buffer_.Valid()) Decode();
  }

  bool decoded_ = false;
};

}  // namespace mmio
