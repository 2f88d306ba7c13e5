// Sizes an image may claim before anything is allocated for it.
#pragma once

#include <cstdint>

namespace mmio {

inline constexpr uint32_t kMaxSide = 65535;

// Bytes the system could still give us (MemAvailable), read afresh.
uint64_t AvailableMemory();

// Processors this thread may run on (at least 1): a container's or
// taskset's narrower set, not every processor the machine has.
unsigned UsableProcessors();

// True when an image of cx × cy fits the 16-bit sides of the translated
// header and its bitmap (4 bytes a pel) plus extraBytesPerPel of decode
// buffer fit in the memory that is available now.
bool ImageFits(uint64_t cx, uint64_t cy, unsigned extraBytesPerPel);

}  // namespace mmio
