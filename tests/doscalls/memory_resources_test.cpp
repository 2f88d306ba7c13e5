/*
 * Checks memory blocks, pooled large blocks and module resources through what a caller can
 * observe: return codes, byte contents and addresses. The large-block tests share one pool through
 * TakeLargeBlock and GiveLargeBlock. Each dirties a block, gives it back and takes the same length
 * again, expecting the same address with zeroed contents. The resource test first registers a
 * table for module 0, which its later lookups depend on.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "doscalls/doscalls.h"
#include "doscalls/large_blocks.h"
#include "doscalls/resource_table.h"

namespace {

TEST(Memory, BlocksAreZeroFilledAndFreedOnce) {
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 4096, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
  const auto* bytes = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  memset(p, 0xAB, 4096);
  EXPECT_EQ(DosFreeMem(static_cast<char*>(p) + 16), ERROR_INVALID_ADDRESS) << "not the start of a block";
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS) << "freed already";
  int local = 0;
  // A stack address never came from an allocation, so it must be refused with an error code.
  EXPECT_EQ(DosFreeMem(&local), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosAllocMem(&p, 0, PAG_COMMIT), ERROR_INVALID_PARAMETER);
}

// The next picture asks for its bitmap just after the last one went back,
// while that block is still being zeroed: it must get that block, zeroed,
// rather than fresh pages.
TEST(Memory, LargeBlockGivenBackIsTakenAgainZeroed) {
  const size_t length = 4 * dos::kLargeBlockAlign;
  dos::LargeBlock first = dos::TakeLargeBlock(length);
  ASSERT_NE(first.base, nullptr);
  std::memset(first.base, 0xAB, length);
  dos::GiveLargeBlock(first);
  // Round 0 must find the 0xAB fill gone, and rounds 1 and 2 the 0xCD left by the round before, so
  // reuse is tested repeatedly and not just once.
  for (int round = 0; round < 3; ++round) {
    dos::LargeBlock again = dos::TakeLargeBlock(length);
    ASSERT_EQ(again.base, first.base) << round;
    EXPECT_TRUE(again.kept);
    const auto* bytes = static_cast<const unsigned char*>(again.base);
    size_t nonZero = 0;
    for (size_t i = 0; i < length; ++i) nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero, 0u) << round;
    std::memset(again.base, 0xCD, length);
    dos::GiveLargeBlock(again);
  }
}

// A block that a damaged file claimed and hardly filled comes back zeroed
// without the pages it never touched being brought in.
TEST(Memory, LargeBlockHardlyUsedComesBackWithoutItsUntouchedPages) {
  const size_t length = 32 * dos::kLargeBlockAlign;
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  dos::LargeBlock first = dos::TakeLargeBlock(length);
  ASSERT_NE(first.base, nullptr);
  std::memset(first.base, 0x77, page);
  dos::GiveLargeBlock(first);
  dos::LargeBlock again = dos::TakeLargeBlock(length);
  ASSERT_EQ(again.base, first.base);
  // mincore writes one byte per page, so the vector needs length / page entries; only the low bit
  // of each says whether the page is resident.
  std::vector<unsigned char> resident(length / page);
  // This has to run before the block is read, since reading could itself bring pages in and spoil
  // the count.
  ASSERT_EQ(mincore(again.base, length, resident.data()), 0);
  size_t pagesIn = 0;
  for (unsigned char r : resident) pagesIn += r & 1;
  // The block spans 32 alignment units and the limit is 2, so clearing it by writing zeros over
  // its whole length would fail here.
  EXPECT_LE(pagesIn * page, 2 * dos::kLargeBlockAlign) << "at most the huge page the first page is on";
  const auto* bytes = static_cast<const unsigned char*>(again.base);
  EXPECT_EQ(std::count(bytes, bytes + page, 0), static_cast<long>(page));
  dos::GiveLargeBlock(again);
}

TEST(Memory, SharedBlocksAndTheirNames) {
  PVOID a = nullptr, b = nullptr, c = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&a, nullptr, 100, PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE), NO_ERROR);
  EXPECT_EQ(static_cast<char*>(a)[99], 0);
  ASSERT_EQ(DosAllocSharedMem(&b, "\\SHAREMEM\\PICMOOR", 10, PAG_WRITE | PAG_COMMIT), NO_ERROR);
  // The name stays taken while b is allocated; freeing b below is what lets the third allocation
  // succeed.
  EXPECT_EQ(DosAllocSharedMem(&c, "\\SHAREMEM\\PICMOOR", 10, PAG_WRITE | PAG_COMMIT), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(DosFreeMem(a), NO_ERROR);
  EXPECT_EQ(DosFreeMem(b), NO_ERROR);
  ASSERT_EQ(DosAllocSharedMem(&c, "\\SHAREMEM\\PICMOOR", 10, PAG_WRITE | PAG_COMMIT), NO_ERROR) << "name free again";
  EXPECT_EQ(DosFreeMem(c), NO_ERROR);
}

// A block whose front went back to the system as a decode used it up comes
// back to the pool whole: the pool clears only the rest, and the whole of
// it reads as zero when it is taken again.
TEST(Memory, LargeBlockWithItsFrontReleasedComesBackZeroed) {
  const size_t length = 3 * dos::kLargeBlockAlign, released = dos::kLargeBlockAlign;
  dos::LargeBlock first = dos::TakeLargeBlock(length);
  ASSERT_NE(first.base, nullptr);
  std::memset(first.base, 0x5A, length);
  // After this the first of the three units reads as zero, while the other two still hold 0x5A. If
  // the pool cleared nothing, nonZero would be 2 * kLargeBlockAlign.
  madvise(first.base, released, MADV_DONTNEED);
  dos::GiveLargeBlock(first, released);
  dos::LargeBlock again = dos::TakeLargeBlock(length);
  ASSERT_EQ(again.base, first.base);
  const auto* bytes = static_cast<const unsigned char*>(again.base);
  size_t nonZero = 0;
  for (size_t i = 0; i < length; ++i) nonZero += bytes[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  dos::GiveLargeBlock(again);
}

TEST(Resources, CopiesWithATerminatingNul) {
  // The array has no NUL of its own: the reported size stays 3, and the string comparison below
  // relies on the terminator added to the copy.
  static const unsigned char menu[] = {'a', 'b', 'c'};
  static const unsigned char pointer[] = {1, 2};
  const RESOURCEENTRY entries[] = {{RT_MENU, 130, menu, sizeof menu}, {RT_POINTER, 120, pointer, sizeof pointer}};
  DosRegisterModuleResources(0, entries, 2);

  ULONG size = 0;
  ASSERT_EQ(DosQueryResourceSize(0, RT_MENU, 130, &size), NO_ERROR);
  EXPECT_EQ(size, 3u);
  PVOID p = nullptr;
  ASSERT_EQ(DosGetResource(0, RT_MENU, 130, &p), NO_ERROR);
  EXPECT_STREQ(static_cast<char*>(p), "abc");
  EXPECT_NE(p, static_cast<const void*>(menu)) << "a copy, not the image's bytes";
  EXPECT_EQ(DosFreeResource(p), NO_ERROR);
  EXPECT_EQ(DosFreeResource(p), ERROR_INVALID_ADDRESS);

  EXPECT_EQ(DosGetResource(0, RT_MENU, 999, &p), ERROR_RESOURCE_NOT_FOUND);
  EXPECT_EQ(DosGetResource(5, RT_MENU, 130, &p), ERROR_RESOURCE_NOT_FOUND) << "another module";
  // Id 120 is registered, but as RT_POINTER: type and id must both match.
  EXPECT_EQ(DosQueryResourceSize(0, RT_BITMAP, 120, &size), ERROR_RESOURCE_NOT_FOUND);
}

}  // namespace
