#include "delivery_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "doscalls/large_blocks.h"

namespace mmio {

namespace {
size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}
constexpr size_t kReleaseStep = dos::kLargeBlockAlign;
}  // namespace

DeliveryBuffer::DeliveryBuffer(uint32_t rows, size_t rowBytes)
    : rows_(rows), rowBytes_(rowBytes), filled_(rows, 0) {
  size_t bytes = static_cast<size_t>(rows) * rowBytes;
  if (bytes == 0) return;
  if (bytes < 2 * kReleaseStep) {
    mapped_ = (bytes + PageSize() - 1) / PageSize() * PageSize();
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      mapped_ = 0;
      return;
    }
    base_ = static_cast<uint8_t*>(p);
    return;
  }
  // A large image takes one of the platform's large blocks, one that a
  // picture left behind when there is one.
  dos::LargeBlock block = dos::TakeLargeBlock(bytes);
  if (!block.base) return;
  mapped_ = block.length;
  large_ = true;
  base_ = static_cast<uint8_t*>(block.base);
  // A kept block stays whole for the next picture: its memory was there
  // before this load. Fresh pages go back as rows leave them, so that the
  // first load of a size needs little more than its bitmap.
  kept_ = block.kept;
}

DeliveryBuffer::~DeliveryBuffer() {
  if (!base_ || mapped_ <= released_) return;
  if (kept_ || (large_ && released_ == 0))
    dos::GiveLargeBlock({base_, mapped_});
  else
    munmap(base_ + released_, mapped_ - released_);
}

void DeliveryBuffer::ReleaseBelow(uint32_t row) {
  if (!base_ || kept_) return;
  // In whole large pages: splitting one costs more than the memory is worth.
  size_t upTo = static_cast<size_t>(row) * rowBytes_ / kReleaseStep * kReleaseStep;
  if (row >= rows_) upTo = mapped_;
  if (upTo <= released_) return;
  munmap(base_ + released_, upTo - released_);
  released_ = upTo;
}

}  // namespace mmio
