// Memory that a decode fills and uses up from the front: a decoded image
// handed out bottom row first, or the coefficients of a JPEG read in its
// output pass. A small one is a mapping of its own; a large one is one of
// the platform's large blocks, one that a picture left behind when there
// is one. The front of a new block goes back to the system as it is used
// up, so that the first load of a size needs little more than its bitmap;
// a kept block stays whole, its memory was there before this load. Either
// way a large block goes back to the pool whole at the end, for the next
// picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mmio {

class DecodeMemory {
 public:
  // Zero-filled; null Base() when the system cannot give it.
  explicit DecodeMemory(size_t bytes);
  ~DecodeMemory();
  DecodeMemory(const DecodeMemory&) = delete;
  DecodeMemory& operator=(const DecodeMemory&) = delete;

  uint8_t* Base() const { return base_; }

  // Nothing before `offset` is read or written again.
  void ReleaseBelow(size_t offset);

 private:
  size_t bytes_;
  size_t mapped_ = 0;
  uint8_t* base_ = nullptr;
  bool large_ = false;  // one of the platform's large blocks
  bool kept_ = false;   // ... that was kept from an earlier picture
  size_t released_ = 0;  // bytes at the start already given back
};

}  // namespace mmio
