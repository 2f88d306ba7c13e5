// Buffered sequential reading of a File, for decoders that walk a stream.
#pragma once

#include <cstdint>
#include <vector>

#include "file.h"

namespace mmio {

class ByteStream {
 public:
  ByteStream(const File& file, uint64_t start) : file_(file), position_(start), buffer_(64 * 1024) {}

  // False at the end of the file.
  bool Next(uint8_t& byte) {
    if (next_ == filled_ && !Refill()) return false;
    byte = buffer_[next_++];
    return true;
  }

 private:
  bool Refill() {
    filled_ = file_.ReadAt(position_, buffer_.data(), buffer_.size());
    position_ += filled_;
    next_ = 0;
    return filled_ > 0;
  }

  const File& file_;
  uint64_t position_;
  std::vector<uint8_t> buffer_;
  size_t next_ = 0;
  size_t filled_ = 0;
};

}  // namespace mmio
