// The decoded image of a format that must be decoded whole before its
// bottom row can be handed out. Rows are kept in delivery order (row 0 is
// the bottom row) in one anonymous mapping, for a large image one of the
// platform's large blocks. Fresh pages go back to the system as soon as
// every row on them has been delivered, so that the image exists twice
// only briefly while the bitmap fills; a block kept from an earlier
// picture goes back to the pool whole, for the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mmio {

class DeliveryBuffer {
 public:
  DeliveryBuffer(uint32_t rows, size_t rowBytes);
  ~DeliveryBuffer();
  DeliveryBuffer(const DeliveryBuffer&) = delete;
  DeliveryBuffer& operator=(const DeliveryBuffer&) = delete;

  bool Valid() const { return base_ != nullptr; }
  uint32_t Rows() const { return rows_; }
  size_t RowBytes() const { return rowBytes_; }

  uint8_t* Row(uint32_t row) { return base_ + row * rowBytes_; }
  void MarkFilled(uint32_t row) { filled_[row] = 1; }
  bool Filled(uint32_t row) const { return filled_[row] != 0; }

  // Every row below `row` has been delivered: give their fresh pages back.
  void ReleaseBelow(uint32_t row);

 private:
  uint32_t rows_;
  size_t rowBytes_;
  size_t mapped_ = 0;
  uint8_t* base_ = nullptr;
  bool large_ = false;  // one of the platform's large blocks
  bool kept_ = false;   // ... that was kept from an earlier picture
  size_t released_ = 0;  // bytes at the start already given back
  std::vector<uint8_t> filled_;
};

}  // namespace mmio
