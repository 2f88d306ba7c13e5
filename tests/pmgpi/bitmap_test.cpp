// Bitmaps: creation, scan-line conversion from every depth, headers, and
// misuse of handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "memory_fixture.h"

namespace {

// RGB2 lists blue, green, red and then an options byte, so kRed carries its 0xFF third. The pels
// compared below are 0x00RRGGBB numbers, where the same red reads 0xFF0000.
constexpr RGB2 kRed{0, 0, 0xFF, 0}, kGreen{0, 0xFF, 0, 0}, kBlue{0xFF, 0, 0, 0}, kGray{0x40, 0x40, 0x40, 0};

struct DepthCase {
  USHORT bits;
  std::vector<BYTE> row;          // one scan line, padded to 4 bytes
  std::vector<uint32_t> expected;  // the first pels it gives
};

TEST(BitmapBits, RowsOfEveryDepth) {
  const DepthCase cases[] = {
      // 1 bit: the high bit is the leftmost pel; 10 pels cross a byte.
      {1, {0b10100000, 0b01000000, 0, 0}, {0x00FF00, 0xFF0000, 0x00FF00, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000,
                                          0xFF0000, 0xFF0000, 0x00FF00}},
      // 4 bits: the high nibble first.
      {4, {0x01, 0x23, 0x00, 0x00}, {0xFF0000, 0x00FF00, 0x0000FF, 0x404040}},
      {8, {3, 2, 1, 0}, {0x404040, 0x0000FF, 0x00FF00, 0xFF0000}},
      // 7 pels: a group of four, then three on their own.
      {8, {3, 2, 1, 0, 1, 2, 3, 0}, {0x404040, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FF00, 0x0000FF, 0x404040}},
      // 24 bits: blue, green, red.
      {24, {0x01, 0x02, 0x03, 0xAA, 0xBB, 0xCC, 0, 0}, {0x030201, 0xCCBBAA}},
      {32, {0x01, 0x02, 0x03, 0x99, 0xAA, 0xBB, 0xCC, 0x99}, {0x030201, 0xCCBBAA}},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.bits);
    MemoryPS mem;
    const auto width = static_cast<ULONG>(c.expected.size());
    BITMAPINFOHEADER2 h = Header(width, 1, c.bits);
    HBITMAP hbm = GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr);
    ASSERT_NE(hbm, NULLHANDLE);
    ASSERT_EQ(GpiSetBitmap(mem.hps, hbm), NULLHANDLE);
    InfoWithTable info{h, {kRed, kGreen, kBlue, kGray}};
    std::vector<BYTE> row = c.row;
    EXPECT_EQ(GpiSetBitmapBits(mem.hps, 0, 1, row.data(), info.get()), 1);
    EXPECT_EQ(PelsOf(hbm), c.expected);
    GpiSetBitmap(mem.hps, NULLHANDLE);
    EXPECT_TRUE(GpiDeleteBitmap(hbm));
  }
}

TEST(BitmapBits, EightBitRowsTakeTheTableOfTheirOwnCall) {
  // One entry changed, then the table shortened: neither may come out in
  // the colours of the call before.
  MemoryPS mem;
  BITMAPINFOHEADER2 h = Header(3, 1, 8);
  HBITMAP hbm = GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr);
  ASSERT_EQ(GpiSetBitmap(mem.hps, hbm), NULLHANDLE);
  BYTE row[4] = {0, 1, 2, 0};
  InfoWithTable info{h, {kRed, kGreen, kBlue}};
  info.header.cclrUsed = 3;
  ASSERT_EQ(GpiSetBitmapBits(mem.hps, 0, 1, row, info.get()), 1);
  EXPECT_EQ(PelsOf(hbm), (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
  info.table[1] = kGray;
  ASSERT_EQ(GpiSetBitmapBits(mem.hps, 0, 1, row, info.get()), 1);
  EXPECT_EQ(PelsOf(hbm), (std::vector<uint32_t>{0xFF0000, 0x404040, 0x0000FF}));
  info.header.cclrUsed = 2;
  ASSERT_EQ(GpiSetBitmapBits(mem.hps, 0, 1, row, info.get()), 1);
  EXPECT_EQ(PelsOf(hbm), (std::vector<uint32_t>{0xFF0000, 0x404040, 0}));
  GpiSetBitmap(mem.hps, NULLHANDLE);
  EXPECT_TRUE(GpiDeleteBitmap(hbm));
}

TEST(BitmapBits, StridesAndScansCountFromTheBottom) {
  // Width 33 at 4 bits is 20 bytes a row, width 101 at 24 bits 304: a wrong
  // stride puts the second row's marker in the wrong place.
  struct Case {
    ULONG width;
    USHORT bits;
    // Bytes per scan line, rounded up to a multiple of 4: 33 pels of 4 bits are 132 bits, which
    // need 17 bytes and so take 20.
    size_t stride;
  };
  for (const Case& c : {Case{33, 4, 20}, Case{101, 24, 304}, Case{3, 1, 4}}) {
    SCOPED_TRACE(c.width);
    MemoryPS mem;
    BITMAPINFOHEADER2 h = Header(c.width, 2, c.bits);
    HBITMAP hbm = GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr);
    GpiSetBitmap(mem.hps, hbm);
    InfoWithTable info{h, {RGB2{0, 0, 0, 0}, kRed}};
    std::vector<BYTE> rows(2 * c.stride, 0);
    // The last pel of scan 1 (the top row) is red, everything else black.
    const size_t lastBit = (c.width - 1) * c.bits;
    BYTE* top = rows.data() + c.stride;
    if (c.bits == 24) {
      // Red is the third byte of a 24-bit pel: at width 101 the last pel starts at bit 2400, which
      // is byte 300, so its red is byte 302.
      top[lastBit / 8 + 2] = 0xFF;
    } else {
      // Sets the lowest bit of the pel's field, which gives index 1, red. Width 33 at 4 bits: bit
      // 128 is in byte 16, shift 4, the high nibble. Width 3 at 1 bit: bit 2 is in byte 0, shift
      // 5.
      top[lastBit / 8] |= static_cast<BYTE>(1 << (8 - c.bits - lastBit % 8));
    }
    ASSERT_EQ(GpiSetBitmapBits(mem.hps, 0, 2, rows.data(), info.get()), 2);
    const std::vector<uint32_t> pels = PelsOf(hbm);  // top row first
    for (size_t i = 0; i < pels.size(); ++i) EXPECT_EQ(pels[i], i == c.width - 1 ? 0xFF0000u : 0u) << i;
    GpiSetBitmap(mem.hps, NULLHANDLE);
    GpiDeleteBitmap(hbm);
  }
}

TEST(BitmapBits, ScanRangesAreClampedAndErrorsReported) {
  MemoryPS mem;
  BITMAPINFOHEADER2 h = Header(2, 3, 24);
  HBITMAP hbm = GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr);
  InfoWithTable info{h, {}};
  // A row of 2 pels is 6 bytes, padded to 8. There are five rows, so a request for 5 scans has
  // data behind it although the bitmap has only 3.
  std::vector<BYTE> rows(8 * 5, 0xFF);
  EXPECT_EQ(GpiSetBitmapBits(mem.hps, 0, 1, rows.data(), info.get()), GPI_ALTERROR);  // nothing selected
  GpiSetBitmap(mem.hps, hbm);
  // Scans 1 to 5 are asked for but only 1 and 2 exist, so 2 are set and reported. A start outside
  // 0 to 2 is an error, not a count of 0.
  EXPECT_EQ(GpiSetBitmapBits(mem.hps, 1, 5, rows.data(), info.get()), 2);
  EXPECT_EQ(GpiSetBitmapBits(mem.hps, 3, 1, rows.data(), info.get()), GPI_ALTERROR);
  EXPECT_EQ(GpiSetBitmapBits(mem.hps, -1, 1, rows.data(), info.get()), GPI_ALTERROR);
  EXPECT_EQ(GpiSetBitmapBits(mem.hps, 0, 1, nullptr, info.get()), GPI_ALTERROR);
  InfoWithTable sixteen{Header(2, 3, 16), {}};
  EXPECT_EQ(GpiSetBitmapBits(mem.hps, 0, 1, rows.data(), sixteen.get()), GPI_ALTERROR);
  // Scan 0 comes last here and is still black, so the refused calls that named it wrote nothing.
  const std::vector<uint32_t> pels = PelsOf(hbm);
  EXPECT_EQ(pels, (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0}));

  // Back out as 24-bit rows, bottom scan first.
  std::vector<BYTE> out(8 * 3, 0x77);
  EXPECT_EQ(GpiQueryBitmapBits(mem.hps, 0, 3, out.data(), info.get()), 3);
  // Byte 0 belongs to scan 0 and byte 8 to scan 1. A byte the call skipped would still hold the
  // 0x77 fill, so the 0 at byte 6 means that padding is written too.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[8], 0xFF);
  EXPECT_EQ(out[6], 0);  // padding
  GpiSetBitmap(mem.hps, NULLHANDLE);
  GpiDeleteBitmap(hbm);
}

TEST(Bitmaps, CreateWithInitialDataAndRememberTheHeader) {
  MemoryPS mem;
  BITMAPINFOHEADER2 h = Header(2, 2, 8);
  h.cxResolution = 1234;
  InfoWithTable info{h, {kRed, kGreen}};
  // Bottom scan first: indices 0 1, then 1 1, each padded to 4 bytes. The top row, green and
  // green, therefore leads the expected pels.
  BYTE rows[8] = {0, 1, 0, 0, 1, 1, 0, 0};
  HBITMAP hbm = GpiCreateBitmap(mem.hps, &h, CBM_INIT, rows, info.get());
  ASSERT_NE(hbm, NULLHANDLE);
  EXPECT_EQ(PelsOf(hbm), (std::vector<uint32_t>{0x00FF00, 0x00FF00, 0xFF0000, 0x00FF00}));

  BITMAPINFOHEADER2 full{};
  full.cbFix = sizeof full;
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(hbm, &full));
  EXPECT_EQ(full.cx, 2u);
  EXPECT_EQ(full.cy, 2u);
  EXPECT_EQ(full.cPlanes, 1);
  EXPECT_EQ(full.cBitCount, 8);
  EXPECT_EQ(full.cxResolution, 1234u);

  // A short header gets no more than its cbFix bytes.
  BITMAPINFOHEADER2 shortHeader;
  std::memset(&shortHeader, 0xEE, sizeof shortHeader);
  // The first 16 bytes end with cBitCount, so ulCompression is the first field past the limit and
  // must keep its 0xEE fill.
  shortHeader.cbFix = 16;
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(hbm, &shortHeader));
  EXPECT_EQ(shortHeader.cbFix, 16u);
  EXPECT_EQ(shortHeader.cBitCount, 8);
  EXPECT_EQ(shortHeader.ulCompression, 0xEEEEEEEEu);
  EXPECT_TRUE(GpiDeleteBitmap(hbm));
}

TEST(Bitmaps, LargeBitmapsStartBlackAndKeepTheirRows) {
  // Large blocks are allocated another way than small ones, and a deleted
  // one may serve the next bitmap: that one starts black all the same.
  MemoryPS mem;
  BITMAPINFOHEADER2 h = Header(1100, 1000, 24);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    HBITMAP hbm = GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr);
    ASSERT_NE(hbm, NULLHANDLE);
    GpiSetBitmap(mem.hps, hbm);
    std::vector<BYTE> row(3300, 0xFF);
    EXPECT_EQ(GpiSetBitmapBits(mem.hps, 999, 1, row.data(), reinterpret_cast<PBITMAPINFO2>(&h)), 1);
    const std::vector<uint32_t> pels = PelsOf(hbm);
    ASSERT_EQ(pels.size(), 1100u * 1000u);
    EXPECT_EQ(pels.front(), 0xFFFFFFu);
    EXPECT_EQ(pels[1099], 0xFFFFFFu);
    EXPECT_EQ(std::count(pels.begin() + 1100, pels.end(), 0u), 1100 * 999);
    // Turns the rest of the block white before the bitmap is deleted. If the next round got the
    // block back uncleared, the count of black pels above would fall short.
    for (LONG scan = 0; scan < 999; ++scan)
      GpiSetBitmapBits(mem.hps, scan, 1, row.data(), reinterpret_cast<PBITMAPINFO2>(&h));
    GpiSetBitmap(mem.hps, NULLHANDLE);
    EXPECT_TRUE(GpiDeleteBitmap(hbm));
    // Time for the blocks given back to be cleared for the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Resident memory of this process in kB, from the VmRSS line that Linux keeps in /proc. stol skips
// the blanks after the label and stops at the unit. The result is 0 if no such line can be read.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

TEST(Bitmaps, MemoryOfDeletedLargeBitmapsGoesBackWhenIdle) {
  MemoryPS mem;
  BITMAPINFOHEADER2 h = Header(2048, 2048, 32);  // 16 MB of pels
  std::vector<BYTE> row(2048 * 4, 0x7F);
  const long before = ResidentKb();
  for (int i = 0; i < 3; ++i) {
    HBITMAP hbm = GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr);
    ASSERT_NE(hbm, NULLHANDLE);
    GpiSetBitmap(mem.hps, hbm);
    // Writing every scan makes the pages resident; memory that is only reserved would not show in
    // the reading.
    for (LONG scan = 0; scan < 2048; ++scan)
      GpiSetBitmapBits(mem.hps, scan, 1, row.data(), reinterpret_cast<PBITMAPINFO2>(&h));
    GpiSetBitmap(mem.hps, NULLHANDLE);
    GpiDeleteBitmap(hbm);
  }
  // Kept for a short while for the next picture, then given back.
  long now = ResidentKb();
  // Polls up to 100 times, 100 ms apart, so for about 10 seconds, and stops as soon as the reading
  // is low enough. The margin of 8 MB is half of one bitmap, which leaves no room for even a
  // single one being kept.
  for (int tries = 0; tries < 100 && now > before + 8 * 1024; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = ResidentKb();
  }
  EXPECT_LE(now, before + 8 * 1024) << "kB resident after the bitmaps went";
}

TEST(Bitmaps, AbsurdSizesAreRefusedCleanly) {
  MemoryPS mem;
  // A side of zero, a side above 65535, and a pair whose product would wrap to 1 in 32-bit
  // arithmetic.
  for (auto [cx, cy] : {std::pair<ULONG, ULONG>{0, 10}, {10, 0}, {65536, 1}, {1, 70000}, {0xFFFFFFFF, 0xFFFFFFFF}}) {
    BITMAPINFOHEADER2 h = Header(cx, cy, 24);
    EXPECT_EQ(GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr), NULLHANDLE) << cx << "x" << cy;
  }
  BITMAPINFOHEADER2 odd = Header(4, 4, 7);
  EXPECT_EQ(GpiCreateBitmap(mem.hps, &odd, 0, nullptr, nullptr), NULLHANDLE);
  // The largest size allowed is 16 GiB of pels: made or refused, never a crash.
  BITMAPINFOHEADER2 huge = Header(65535, 65535, 24);
  if (HBITMAP hbm = GpiCreateBitmap(mem.hps, &huge, 0, nullptr, nullptr)) {
    EXPECT_TRUE(GpiDeleteBitmap(hbm));
  }
  EXPECT_EQ(GpiCreateBitmap(0xBAD, &odd, 0, nullptr, nullptr), NULLHANDLE);
}

TEST(Handles, MisuseFailsCleanly) {
  MemoryPS a, b;
  ASSERT_NE(a.hps, NULLHANDLE);
  ASSERT_NE(b.hps, NULLHANDLE);
  BITMAPINFOHEADER2 h = Header(4, 4, 24);
  HBITMAP first = GpiCreateBitmap(a.hps, &h, 0, nullptr, nullptr);
  HBITMAP second = GpiCreateBitmap(a.hps, &h, 0, nullptr, nullptr);

  EXPECT_EQ(GpiSetBitmap(a.hps, first), NULLHANDLE);
  EXPECT_EQ(GpiSetBitmap(b.hps, first), HBM_ERROR);  // selected elsewhere
  EXPECT_FALSE(GpiDeleteBitmap(first));              // still selected
  EXPECT_EQ(GpiSetBitmap(a.hps, second), first);     // returns the previous one
  EXPECT_TRUE(GpiDeleteBitmap(first));
  EXPECT_FALSE(GpiDeleteBitmap(first));  // stale
  EXPECT_EQ(GpiSetBitmap(b.hps, first), HBM_ERROR);
  BITMAPINFOHEADER2 q{};
  q.cbFix = sizeof q;
  EXPECT_FALSE(GpiQueryBitmapInfoHeader(first, &q));
  POINTL pts[3] = {{0, 0}, {4, 4}, {0, 0}};
  EXPECT_EQ(GpiWCBitBlt(b.hps, first, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);

  // Handles of one kind are not handles of another.
  EXPECT_FALSE(GpiDeleteBitmap(a.hps));
  EXPECT_FALSE(GpiSetColor(second, CLR_RED));
  EXPECT_EQ(DevCloseDC(a.hps), DEV_ERROR);

  // A destroyed space lets its bitmap go.
  HDC dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL size{0, 0};
  HPS ps = GpiCreatePS(0, dc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
  EXPECT_EQ(GpiCreatePS(0, dc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC), NULLHANDLE);  // one per context
  // a has held second since it replaced first, and a bitmap can be selected into only one space at
  // a time.
  GpiSetBitmap(a.hps, NULLHANDLE);
  EXPECT_EQ(GpiSetBitmap(ps, second), NULLHANDLE);
  EXPECT_TRUE(GpiDestroyPS(ps));
  EXPECT_FALSE(GpiDestroyPS(ps));
  EXPECT_EQ(GpiSetBitmap(ps, second), HBM_ERROR);
  EXPECT_EQ(DevCloseDC(dc), DEV_OK);
  EXPECT_EQ(DevCloseDC(dc), DEV_ERROR);
  // No call took second out of ps; the delete works because destroying ps released it.
  EXPECT_TRUE(GpiDeleteBitmap(second));
  PSZ printer[2] = {nullptr, const_cast<PSZ>("PRINTER")};
  EXPECT_EQ(DevOpenDC(0, OD_MEMORY, "*", 2, printer, NULLHANDLE), NULLHANDLE);
}

TEST(Bitmaps, MadeOnOneThreadUsedOnAnother) {
  HBITMAP hbm = NULLHANDLE;
  std::thread loader([&] {
    MemoryPS mem;
    BITMAPINFOHEADER2 h = Header(2, 1, 24);
    hbm = GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr);
    GpiSetBitmap(mem.hps, hbm);
    InfoWithTable info{h, {}};
    BYTE row[8] = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    GpiSetBitmapBits(mem.hps, 0, 1, row, info.get());
  });
  // The handle is read only after the join, when the loader has finished writing both it and the
  // pels.
  loader.join();
  ASSERT_NE(hbm, NULLHANDLE);
  MemoryPS mem;
  BITMAPINFOHEADER2 h = Header(2, 1, 24);
  HBITMAP copy = GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr);
  GpiSetBitmap(mem.hps, copy);
  POINTL pts[3] = {{0, 0}, {2, 1}, {0, 0}};
  EXPECT_EQ(GpiWCBitBlt(mem.hps, hbm, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(PelsOf(copy), (std::vector<uint32_t>{0xFF0000, 0x0000FF}));
  EXPECT_TRUE(GpiDeleteBitmap(hbm));
}

}  // namespace
