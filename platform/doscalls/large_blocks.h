// Large blocks of memory kept for a while after they are given back,
// shared by the services that hold whole pictures: a bitmap's pels and the
// decoded image that fills it. A viewer drops one picture as the next of
// about the same size arrives, and the next one's buffers then get pages
// that are already there instead of fresh pages that the kernel must fault
// in and zero on every load. A background thread zeroes what comes back,
// so that every block handed out reads as zero, and gives back to the
// system what nobody took within a short idle time, so that the memory at
// rest is what the live pictures need.
#pragma once

#include <cstddef>

namespace dos {

// Blocks are multiples of kLargeBlockAlign long, aligned to it, with huge
// pages advised over the whole ones that the bytes asked for fill; a new
// block has small pages after them.
inline constexpr size_t kLargeBlockAlign = size_t{2} << 20;

struct LargeBlock {
  void* base = nullptr;
  size_t length = 0;
  bool kept = false;  // it came from the pool, its pages already there
};

// A zero-filled block for `bytes`, its length rounded up to a multiple of
// kLargeBlockAlign; base is null when the system cannot give it. Parts of
// it may go back to the system with MADV_DONTNEED at any time; it stays
// mapped whole until it is given back.
LargeBlock TakeLargeBlock(size_t bytes);
// The whole block goes back to the pool (or to the system when it is full).
// Its first `zeroBytes` already read as zero (given back to the system with
// MADV_DONTNEED): the pool neither clears them nor brings their pages back.
void GiveLargeBlock(LargeBlock block, size_t zeroBytes = 0);

}  // namespace dos
