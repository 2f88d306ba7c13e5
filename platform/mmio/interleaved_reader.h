// A reader over a picture that a library decoded whole into interleaved
// 8-bit RGB or RGBA, top row first: rows go out bottom first as BGR (alpha
// over pale grey), turned and mirrored on the way when the file asks.
#pragma once

#include <cstring>
#include <memory>

#include "colour.h"
#include "ioproc.h"
#include "pixels.h"

namespace mmio {

// A HEIF rotation (irot: quarter turns anti-clockwise) followed by a
// mirror (imir: top and bottom exchanged, or left and right).
struct Turn {
  enum class Mirror { kNone, kTopBottom, kLeftRight };
  unsigned quarterTurns = 0;
  Mirror mirror = Mirror::kNone;

  bool Identity() const { return quarterTurns == 0 && mirror == Mirror::kNone; }
  bool Swaps() const { return quarterTurns % 2 == 1; }
};

class InterleavedReader : public ImageReader {
 public:
  // `owner` keeps the pels alive; the format is the turned size of the
  // sourceWidth × sourceHeight picture.
  InterleavedReader(std::shared_ptr<const void> owner, const uint8_t* pels, size_t pelStride, bool alpha,
                    uint32_t sourceWidth, uint32_t sourceHeight, Turn turn, Conversion conversion)
      : ImageReader(TurnedFormat(sourceWidth, sourceHeight, turn)),
        conversion_(std::move(conversion)),
        owner_(std::move(owner)),
        pels_(pels),
        pelStride_(pelStride),
        channels_(alpha ? 4 : 3),
        sourceWidth_(sourceWidth),
        sourceHeight_(sourceHeight),
        turn_(turn) {}

  size_t ReadRow(ULONG row, uint8_t* out) override {
    if (row >= format_.cy) return 0;
    Translate(format_.cy - 1 - row, out);
    conversion_.Convert(out, out, format_.cx);
    return stride_;
  }

 private:
  // Row y (from the top) of the turned picture as BGR.
  void Translate(uint32_t y, uint8_t* out) const {
    if (turn_.Identity()) {
      const uint8_t* in = pels_ + y * pelStride_;
      if (channels_ == 4)
        RgbaRowToBgr(in, out, format_.cx);
      else
        RgbRowToBgr(in, out, format_.cx);
      return;
    }
    for (uint32_t x = 0; x < format_.cx; ++x, out += 3) {
      const uint8_t* in = SourcePel(x, y);
      unsigned a = channels_ == 4 ? in[3] : 255;
      out[0] = OverPaleGray(in[2], a);
      out[1] = OverPaleGray(in[1], a);
      out[2] = OverPaleGray(in[0], a);
    }
  }

  static ImageFormat TurnedFormat(uint32_t width, uint32_t height, Turn turn) {
    ImageFormat format;
    format.cx = turn.Swaps() ? height : width;
    format.cy = turn.Swaps() ? width : height;
    format.bitCount = 24;
    return format;
  }

  // The source pel shown at (x, y) of the turned picture, y from the top:
  // the mirror undone, then the rotation.
  const uint8_t* SourcePel(uint32_t x, uint32_t y) const {
    if (turn_.mirror == Turn::Mirror::kLeftRight) x = format_.cx - 1 - x;
    if (turn_.mirror == Turn::Mirror::kTopBottom) y = format_.cy - 1 - y;
    uint32_t sx = x, sy = y;
    switch (turn_.quarterTurns % 4) {
      case 1: sx = sourceWidth_ - 1 - y; sy = x; break;
      case 2: sx = sourceWidth_ - 1 - x; sy = sourceHeight_ - 1 - y; break;
      case 3: sx = y; sy = sourceHeight_ - 1 - x; break;
      default: break;
    }
    return pels_ + sy * pelStride_ + sx * channels_;
  }

  Conversion conversion_;
  std::shared_ptr<const void> owner_;
  const uint8_t* pels_;
  size_t pelStride_;
  unsigned channels_;
  uint32_t sourceWidth_;
  uint32_t sourceHeight_;
  Turn turn_;
};

}  // namespace mmio
