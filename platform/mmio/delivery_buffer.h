// The decoded image of a format that must be decoded whole before its
// bottom row can be handed out. Rows are kept in delivery order (row 0 is
// the bottom row) in decode memory whose fresh pages go back to the system
// as soon as every row on them has been delivered, so that the image
// exists twice only briefly while the bitmap fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode_memory.h"

namespace mmio {

class DeliveryBuffer {
 public:
  DeliveryBuffer(uint32_t rows, size_t rowBytes);

  bool Valid() const { return memory_.Base() != nullptr; }
  uint32_t Rows() const { return rows_; }
  size_t RowBytes() const { return rowBytes_; }

  uint8_t* Row(uint32_t row) { return memory_.Base() + row * rowBytes_; }
  void MarkFilled(uint32_t row) { filled_[row] = 1; }
  bool Filled(uint32_t row) const { return filled_[row] != 0; }

  // Every row below `row` has been delivered: give their fresh pages back.
  void ReleaseBelow(uint32_t row) { memory_.ReleaseBelow(static_cast<size_t>(row) * rowBytes_); }

 private:
  uint32_t rows_;
  size_t rowBytes_;
  DecodeMemory memory_;
  std::vector<uint8_t> filled_;
};

}  // namespace mmio
