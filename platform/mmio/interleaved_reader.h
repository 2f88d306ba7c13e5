// A reader over a picture that a library decoded whole into interleaved
// 8-bit RGB or RGBA, top row first: rows go out bottom first as BGR (alpha
// over pale grey), turned and mirrored on the way when the file asks.
#pragma once

#include <cstring>
#include <memory>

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
                    uint32_t sourceWidth, uint32_t sourceHeight, Turn turn)
      : ImageReader(TurnedFormat(sourceWidth, sourceHeight, turn)),
        owner_(std::move(owner)),
        pels_(pels),
        pelStride_(pelStride),
        channels_(alpha ? 4 : 3),
        sourceWidth_(sourceWidth),
        sourceHeight_(sourceHeight),
        turn_(turn) {}

  size_t ReadRow(ULONG row, uint8_t* out) override {
    if (row >= format_.cy) return 0;
    const uint32_t top = format_.cy - 1 - row;
    if (turn_.Identity()) {
      const uint8_t* in = pels_ + top * pelStride_;
      if (channels_ == 4)
        RgbaRowToBgr(in, out, format_.cx);
      else
        RgbRowToBgr(in, out, format_.cx);
      return stride_;
    }
    for (uint32_t x = 0; x < format_.cx; ++x, out += 3) {
      const uint8_t* in = SourcePel(x, top);
      unsigned a = channels_ == 4 ? in[3] : 255;
      out[0] = OverPaleGray(in[2], a);
      out[1] = OverPaleGray(in[1], a);
      out[2] = OverPaleGray(in[0], a);
    }
    return stride_;
  }

 private:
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

  std::shared_ptr<const void> owner_;
  const uint8_t* pels_;
  size_t pelStride_;
  unsigned channels_;
  uint32_t sourceWidth_;
  uint32_t sourceHeight_;
  Turn turn_;
};

}  // namespace mmio
