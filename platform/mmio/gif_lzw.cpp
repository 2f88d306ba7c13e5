/*
 * Turns LZW codes into pels, one requested line at a time. Line first drains what the previous
 * string left over, then takes codes from NextCode, extends the table while it has room and has
 * Write lay out each string. Bit buffer, table and leftovers persist between calls, so lines must
 * be requested in stream order. After an end code, a broken code or an empty block, no further
 * code is read.
 */
#include "gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace mmio {

GifLzw::GifLzw(int minCodeSize, std::function<std::span<const uint8_t>()> nextBlock)
    : nextBlock_(std::move(nextBlock)),
      minCodeSize_(static_cast<unsigned>(std::clamp(minCodeSize, 0, 8))),
      clear_(1u << minCodeSize_) {
  // Pels are bytes: a larger code size is a broken file, as giflib finds.
  ended_ = minCodeSize < 0 || minCodeSize > 8;
  for (unsigned i = 0; i < clear_; ++i) {
    prefix_[i] = 0;
    length_[i] = 1;
    suffix_[i] = first_[i] = static_cast<uint8_t>(i);
  }
  Reset();
}

// Old entries stay in the arrays but become unreachable, since Line refuses codes above next_.
void GifLzw::Reset() {
  codeSize_ = minCodeSize_ + 1;
  codeMask_ = (1u << codeSize_) - 1;
  running_ = clear_ + 2;
  next_ = clear_ + 2;
  previous_ = kNone;
}

bool GifLzw::NextCode(unsigned& code) {
  while (bitCount_ < codeSize_) {
    if (in_ == inEnd_) {
      if (ended_) return false;
      std::span<const uint8_t> block = nextBlock_();
      if (block.empty()) {
        ended_ = true;
        return false;
      }
      in_ = block.data();
      inEnd_ = in_ + block.size();
    }
    bits_ |= static_cast<uint64_t>(*in_++) << bitCount_;
    bitCount_ += 8;
  }
  code = static_cast<unsigned>(bits_) & codeMask_;
  bits_ >>= codeSize_;
  bitCount_ -= codeSize_;
  // With 8-bit pels running_ restarts at 258, so the 255th code after a clear makes it 513 and the
  // next code is read with 10 bits. Width stops at 12.
  if (running_ <= kCodes && ++running_ > (1u << codeSize_) && codeSize_ < 12) {
    ++codeSize_;
    codeMask_ = (1u << codeSize_) - 1;
  }
  return true;
}

// Follows prefixes from the string's last pel to its first, hence the backward pointer.
void GifLzw::Write(unsigned code, unsigned length, uint8_t* last) const {
  for (unsigned i = 1; i < length; ++i) {
    *last-- = suffix_[code];
    code = prefix_[code];
  }
  *last = static_cast<uint8_t>(code);  // every chain ends at a pel
}

bool GifLzw::Line(uint8_t* line, uint32_t width) {
  uint32_t x = 0;
  if (pendingFrom_ < pendingEnd_) {
    x = std::min(width, pendingEnd_ - pendingFrom_);
    std::memcpy(line, pending_ + pendingFrom_, x);
    pendingFrom_ += x;
  }
  while (x < width) {
    unsigned code;
    if (ended_ || !NextCode(code)) return false;
    if (code == clear_) {
      Reset();
      continue;
    }
    if (code == clear_ + 1) {
      ended_ = true;
      return false;
    }
    if (previous_ == kNone) {
      if (code > clear_) {
        ended_ = true;
        return false;
      }
      line[x++] = static_cast<uint8_t>(code);
      previous_ = code;
      continue;
    }
    if (code > next_) {
      ended_ = true;
      return false;
    }
    // The new entry is the previous string and this one's first pel. A code
    // may name the entry it makes itself, whose first pel is the previous
    // string's: set before it is read.
    if (next_ < kCodes) {
      prefix_[next_] = static_cast<uint16_t>(previous_);
      length_[next_] = static_cast<uint16_t>(length_[previous_] + 1);
      first_[next_] = first_[previous_];
      suffix_[next_] = first_[code];
      ++next_;
    }
    previous_ = code;
    const unsigned length = length_[code];
    if (length <= width - x) {
      Write(code, length, line + x + length - 1);
      x += length;
    } else {
      // With 3 pels of room and a string of 5, three go here and pending_ keeps 3 to 5 for the
      // next call.
      Write(code, length, pending_ + length - 1);
      std::memcpy(line + x, pending_, width - x);
      pendingFrom_ = width - x;
      pendingEnd_ = length;
      x = width;
    }
  }
  return true;
}

}  // namespace mmio
