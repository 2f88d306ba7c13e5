// Buffered reading of a File for decoders that walk a stream: codec
// libraries ask for a few hundred bytes at a time, and each of those must
// not become a system call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "file.h"

namespace mmio {

class ByteStream {
 public:
  explicit ByteStream(const File& file, uint64_t start = 0) : file_(&file), position_(start), buffer_(kBufferBytes) {}

  // The file moved (into the reader that keeps it): go on reading there.
  void Follow(const File& file) { file_ = &file; }
  const File& Source() const { return *file_; }

  // False at the end of the file.
  bool Next(uint8_t& byte) {
    if (next_ == filled_ && !Refill()) return false;
    byte = buffer_[next_++];
    return true;
  }

  // Up to n bytes; fewer only at the end of the file or on an error. Reads
  // as large as the buffer go straight to the file.
  size_t Read(void* out, size_t n) {
    auto* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < n) {
      if (next_ == filled_) {
        if (n - done >= buffer_.size()) {
          size_t got = file_->ReadAt(position_, to + done, n - done);
          position_ += got;
          return done + got;
        }
        if (!Refill()) break;
      }
      size_t take = std::min(n - done, filled_ - next_);
      std::memcpy(to + done, buffer_.data() + next_, take);
      next_ += take;
      done += take;
    }
    return done;
  }

  uint64_t Position() const { return position_ - (filled_ - next_); }

  // Within the buffered block a seek costs nothing.
  void Seek(uint64_t position) {
    uint64_t blockStart = position_ - filled_;
    if (position >= blockStart && position <= position_) {
      next_ = static_cast<size_t>(position - blockStart);
      return;
    }
    position_ = position;
    next_ = filled_ = 0;
  }

 private:
  static constexpr size_t kBufferBytes = 64 * 1024;

  bool Refill() {
    filled_ = file_->ReadAt(position_, buffer_.data(), buffer_.size());
    position_ += filled_;
    next_ = 0;
    return filled_ > 0;
  }

  const File* file_;
  uint64_t position_;  // of the byte after the buffered block
  std::vector<uint8_t> buffer_;
  size_t next_ = 0;
  size_t filled_ = 0;
};

}  // namespace mmio
