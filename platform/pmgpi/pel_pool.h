// Large pel blocks kept for a while after their bitmap is deleted. A viewer
// deletes one picture as the next of about the same size arrives; that one
// then gets pages that are already there instead of fresh pages that the
// kernel must fault in and zero on every load. A background thread zeroes
// what comes back, so that every block handed out reads as zero, and gives
// back to the system what nobody took within a short idle time, so that the
// memory at rest is what the live bitmaps need.
#pragma once

#include <cstddef>

namespace gpi {

// A mapping of `length` bytes, a multiple of kPelBlockAlign, aligned to it.
inline constexpr size_t kPelBlockAlign = size_t{2} << 20;

struct PelBlock {
  void* base = nullptr;
  size_t length = 0;
};

// A zero-filled block of exactly `length` bytes (a multiple of
// kPelBlockAlign); base is null when the system cannot give it.
PelBlock TakePelBlock(size_t length);
// The block goes back to the pool (or to the system when the pool is full).
void GivePelBlock(PelBlock block);

}  // namespace gpi
