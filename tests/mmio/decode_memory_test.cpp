// Decode memory used up from the front: releasing it in steps, large over
// its huge pages and small after them, never takes bytes still to come.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "doscalls/large_blocks.h"
#include "mmio/decode_memory.h"

namespace {

TEST(DecodeMemory, ReleasingTheFrontKeepsWhatFollows) {
  // Two huge pages and part of a third; rows of an odd length, so that
  // the offsets fall anywhere within the steps.
  const size_t bytes = 2 * dos::kLargeBlockAlign + 300 * 1024 + 17;
  const size_t row = 3457;
  mmio::DecodeMemory memory(bytes);
  ASSERT_NE(memory.Base(), nullptr);
  uint8_t* base = memory.Base();
  for (size_t i = 0; i < bytes; ++i) base[i] = static_cast<uint8_t>(i % 251 + 1);
  for (size_t offset = row; offset < bytes; offset += row) {
    memory.ReleaseBelow(offset);
    // The next row and the last byte, which a release too far would zero.
    for (size_t i = offset; i < std::min(bytes, offset + row); ++i)
      ASSERT_EQ(base[i], i % 251 + 1) << "released up to " << offset;
    ASSERT_EQ(base[bytes - 1], (bytes - 1) % 251 + 1) << offset;
  }
  memory.ReleaseBelow(bytes);
}

}  // namespace
