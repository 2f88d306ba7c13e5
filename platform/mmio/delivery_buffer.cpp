#include "delivery_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace mmio {

namespace {
size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}
constexpr size_t kReleaseStep = 2 << 20;
}  // namespace

DeliveryBuffer::DeliveryBuffer(uint32_t rows, size_t rowBytes)
    : rows_(rows), rowBytes_(rowBytes), filled_(rows, 0) {
  size_t bytes = static_cast<size_t>(rows) * rowBytes;
  if (bytes == 0) return;
  mapped_ = (bytes + PageSize() - 1) / PageSize() * PageSize();
  // Aligned to a large page, so that large pages serve it and go back whole.
  size_t reserved = mapped_ + kReleaseStep;
  void* p = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    mapped_ = 0;
    return;
  }
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + kReleaseStep - 1) / kReleaseStep * kReleaseStep;
  if (aligned > start) munmap(p, aligned - start);
  size_t tail = reserved - (aligned - start) - mapped_;
  if (tail) munmap(reinterpret_cast<void*>(aligned + mapped_), tail);
  base_ = reinterpret_cast<uint8_t*>(aligned);
  // Large pages cut the cost of first touching a big image.
  madvise(base_, mapped_, MADV_HUGEPAGE);
}

DeliveryBuffer::~DeliveryBuffer() {
  if (base_ && mapped_ > released_) munmap(base_ + released_, mapped_ - released_);
}

void DeliveryBuffer::ReleaseBelow(uint32_t row) {
  if (!base_) return;
  // In whole large pages: splitting one costs more than the memory is worth.
  size_t upTo = static_cast<size_t>(row) * rowBytes_ / kReleaseStep * kReleaseStep;
  if (row >= rows_) upTo = mapped_;
  if (upTo <= released_) return;
  munmap(base_ + released_, upTo - released_);
  released_ = upTo;
}

}  // namespace mmio
