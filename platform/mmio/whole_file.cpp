#include "whole_file.h"

#include <algorithm>

#include "doscalls/thread_control.h"

namespace mmio {

std::vector<uint8_t> ReadWholeFile(const File& file) {
  constexpr uint64_t kBlock = 4 << 20;
  std::vector<uint8_t> bytes;
  // The size of the file as it was opened; one that shrinks since is short.
  const uint64_t size = file.Size();
  if (size == 0 || size > bytes.max_size()) return {};
  bytes.resize(size);
  for (uint64_t at = 0; at < size;) {
    dos::Checkpoint();
    size_t want = static_cast<size_t>(std::min(kBlock, size - at));
    size_t got = file.ReadAt(at, bytes.data() + at, want);
    if (got == 0) return {};
    at += got;
  }
  return bytes;
}

}  // namespace mmio
