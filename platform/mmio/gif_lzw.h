// The LZW decoding of a GIF frame's pels, line by line. giflib still reads
// the file's blocks and hands over the compressed data; its own line decoder
// walks every code's chain onto a stack and back, and took nine tenths of a
// GIF load. Here each string is written once, back to front, where it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace mmio {

class GifLzw {
 public:
  // nextBlock gives the next data sub-block, an empty one at the end.
  GifLzw(int minCodeSize, std::function<std::span<const uint8_t>()> nextBlock);

  // Decodes the next width pels into line. False when the data ends or is
  // broken before the line is full; the pels decoded until then are written.
  bool Line(uint8_t* line, uint32_t width);

 private:
  static constexpr unsigned kCodes = 4096;
  static constexpr unsigned kNone = kCodes;

  bool NextCode(unsigned& code);
  void Reset();
  // Writes the string of code, length long, ending at last.
  void Write(unsigned code, unsigned length, uint8_t* last) const;

  std::function<std::span<const uint8_t>()> nextBlock_;
  const uint8_t* in_ = nullptr;
  const uint8_t* inEnd_ = nullptr;
  uint64_t bits_ = 0;
  unsigned bitCount_ = 0;
  bool ended_ = false;

  unsigned minCodeSize_;
  unsigned clear_;
  unsigned codeSize_ = 0;
  unsigned codeMask_ = 0;
  // Codes read since the last clear, counted as giflib counts them: the
  // code size grows by this, which differs from the table's size for the
  // smallest code sizes.
  unsigned running_ = 0;
  unsigned next_ = 0;  // first code not in the table
  unsigned previous_ = kNone;

  // A string that ran past the end of a line: the rest goes first into the
  // next line.
  uint8_t pending_[kCodes];
  unsigned pendingFrom_ = 0;
  unsigned pendingEnd_ = 0;

  uint16_t prefix_[kCodes];
  uint16_t length_[kCodes];
  uint8_t suffix_[kCodes];
  uint8_t first_[kCodes];
};

}  // namespace mmio
