#include "decode_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include "doscalls/large_blocks.h"

namespace mmio {

namespace {
size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}
constexpr size_t kReleaseStep = dos::kLargeBlockAlign;
// Past the huge pages of a new block: the rows handed out last, while the
// bitmap takes its last pages.
constexpr size_t kSmallReleaseStep = size_t{64} << 10;
}  // namespace

DecodeMemory::DecodeMemory(size_t bytes) : bytes_(bytes) {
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
  dos::LargeBlock block = dos::TakeLargeBlock(bytes);
  if (!block.base) return;
  mapped_ = block.length;
  large_ = true;
  base_ = static_cast<uint8_t*>(block.base);
  kept_ = block.kept;
}

DecodeMemory::~DecodeMemory() {
  if (!base_) return;
  if (large_)
    dos::GiveLargeBlock({base_, mapped_}, released_);
  else
    munmap(base_, mapped_);
}

void DecodeMemory::ReleaseBelow(size_t offset) {
  if (!base_ || kept_) return;
  // In whole large pages: splitting one costs more than the memory is
  // worth, and its memory would come back only when the kernel split it.
  // The small pages after them go in small steps. The pages stay mapped,
  // reading as zero, so that the block can go back to the pool whole.
  const size_t hugeEnd = large_ ? bytes_ / kReleaseStep * kReleaseStep : mapped_;
  const size_t step = offset > hugeEnd ? kSmallReleaseStep : kReleaseStep;
  size_t upTo = offset / step * step;
  if (offset >= bytes_) upTo = mapped_;
  if (upTo <= released_) return;
  madvise(base_ + released_, upTo - released_, MADV_DONTNEED);
  released_ = upTo;
}

}  // namespace mmio
