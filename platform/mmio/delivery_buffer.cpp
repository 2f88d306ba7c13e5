#include "delivery_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace mmio {

namespace {
size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}
}  // namespace

DeliveryBuffer::DeliveryBuffer(uint32_t rows, size_t rowBytes)
    : rows_(rows), rowBytes_(rowBytes), filled_(rows, 0) {
  size_t bytes = static_cast<size_t>(rows) * rowBytes;
  if (bytes == 0) return;
  mapped_ = (bytes + PageSize() - 1) / PageSize() * PageSize();
  void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    mapped_ = 0;
    return;
  }
  // Large pages cut the cost of first touching a big image.
  madvise(p, mapped_, MADV_HUGEPAGE);
  base_ = static_cast<uint8_t*>(p);
}

DeliveryBuffer::~DeliveryBuffer() {
  if (base_ && mapped_ > released_) munmap(base_ + released_, mapped_ - released_);
}

void DeliveryBuffer::ReleaseBelow(uint32_t row) {
  if (!base_) return;
  size_t upTo = static_cast<size_t>(row) * rowBytes_ / PageSize() * PageSize();
  if (row >= rows_) upTo = mapped_;
  if (upTo <= released_) return;
  munmap(base_ + released_, upTo - released_);
  released_ = upTo;
}

}  // namespace mmio
