// The core's own pieces: regions, SHA-256 and the pointer text format.
#include <gtest/gtest.h>

#include <numeric>

#include "pmwin/pointer_file.h"
#include "pmwin/region.h"
#include "pmwin/sha256.h"

namespace {

using pmwin::Region;

// The sum equals the covered area only while no two pieces overlap, since a pel held by two pieces
// would count twice.
long Area(const Region& r) {
  long a = 0;
  for (const RECTL& x : r.Rects()) a += static_cast<long>(x.xRight - x.xLeft) * (x.yTop - x.yBottom);
  return a;
}

TEST(Region, AddSubtractAndIntersectKeepPiecesApart) {
  Region r;
  r.Add({0, 0, 10, 10});
  r.Add({5, 5, 15, 15});  // overlaps by 25
  EXPECT_EQ(Area(r), 175);
  r.Subtract({0, 0, 15, 5});
  EXPECT_EQ(Area(r), 175 - 50);
  r.IntersectWith({0, 0, 8, 100});
  // Left of x = 8 there remain 8 by 5 pels from y 5 to 10 and 3 by 5 from y 10 to 15, so 55 in
  // all.
  EXPECT_EQ(Area(r), 5 * 8 - 0 + 5 * 3);
  // Right and top edges are exclusive: the region now ends at x = 8, so a rectangle that starts
  // there only touches it, while the next one shares the column from 7 to 8.
  EXPECT_FALSE(r.Overlaps({8, 0, 20, 4}));
  EXPECT_TRUE(r.Overlaps({7, 5, 9, 6}));
  for (size_t i = 0; i < r.Rects().size(); ++i)
    for (size_t j = i + 1; j < r.Rects().size(); ++j)
      EXPECT_TRUE(pmwin::IsEmpty(pmwin::Intersect(r.Rects()[i], r.Rects()[j])));
  r.Add({0, 0, 0, 5});
  r.Subtract({-100, -100, 100, 100});
  EXPECT_TRUE(r.Empty());
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(pmwin::Sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(pmwin::Sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes leave no room in a 64-byte block for the padding marker and the 8-byte length, so the
  // padding spills into a second block.
  const std::string block56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(pmwin::Sha256Hex(block56.data(), block56.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string million(1000000, 'a');
  EXPECT_EQ(pmwin::Sha256Hex(million.data(), million.size()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(PointerText, PicksTheColourImageNearest32AndReadsColours) {
  const char* text =
      "# comment\n"
      "hotspot 1 2   # trailing comment\n"
      "color r FF0000\n"
      "image 2 2 mono\n"
      "##\n"
      "oo\n"
      "image 3 2 color\n"
      "#r.\n"
      "o#x\n";
  display::PointerImage p;
  ASSERT_TRUE(pmwin::ParsePointerText(text, p));
  EXPECT_EQ(p.width, 3);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.xHot, 1);
  EXPECT_EQ(p.yHot, 2);
  // Rows after an image line are pels, so the leading # of "#r." is opaque black and not a
  // comment; r takes the colour defined above, and both . and x come out as 0.
  EXPECT_EQ(p.argb, (std::vector<uint32_t>{0xFF000000u, 0xFFFF0000u, 0, 0xFFFFFFFFu, 0xFF000000u, 0}));
}

TEST(PointerText, RejectsTextsWithoutACompleteImage) {
  display::PointerImage p;
  for (const char* bad : {"", "hotspot 1 1\n", "image 4 4 mono\n....\n", "image 0 0 mono\n"})
    EXPECT_FALSE(pmwin::ParsePointerText(bad, p)) << bad;
}

}  // namespace
