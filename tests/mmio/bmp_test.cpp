// Bitmap files written by hand, one for each header kind, depth and
// compression the procedure reads.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "mmio_fixture.h"

namespace mmio_test {
namespace {

// One bitmap file as a test wants it. MakeBmp turns the fields into bytes without checking that
// they agree, so a test can also describe a file that must be refused. Left alone, the defaults
// mean an uncompressed 24-bit file with a 40-byte header and no colour table.
struct BmpSpec {
  uint32_t infoSize = 40;  // 12 (OS/2 1.x), 40 (Windows), 64 (OS/2 2.x), 124 (Windows V5)
  int32_t cx = 0;
  int32_t cy = 0;  // negative: top-down
  uint16_t bits = 24;
  // What a number means depends on infoSize: the tests use 3 for colour masks with the 40- and
  // 124-byte headers, but for Huffman 1D data with the 64-byte one.
  uint32_t compression = 0;
  std::vector<Bgr> palette;
  // Written only for two header sizes: after a 40-byte header as extra bytes, or inside a 124-byte
  // one, where a mask not given becomes 0.
  std::vector<uint32_t> masks;  // red, green, blue[, alpha]
  std::vector<std::vector<uint8_t>> rows;  // as stored, each padded here; bottom row first unless top-down
  // Goes into the file as it stands, without padding. MakeBmp would append rows behind it, so a
  // spec fills one of the two or neither.
  std::vector<uint8_t> rawData;            // instead of rows (run-length data)
  bool inArray = false;
};

// Builds header, colour table and pel data apart and joins them last, because the file header in
// front has to state offsets that depend on the sizes of all three.
std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
  std::vector<uint8_t> info;
  Put32(info, s.infoSize);
  // This header has 16-bit sizes and no fields for compression or a colour count, so those parts
  // of the spec leave no trace in the file.
  if (s.infoSize == 12) {
    Put16(info, s.cx);
    Put16(info, s.cy);
    Put16(info, 1);
    Put16(info, s.bits);
  } else {
    Put32(info, s.cx);
    Put32(info, s.cy);
    Put16(info, 1);
    Put16(info, s.bits);
    Put32(info, s.compression);
    Put32(info, 0);
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, s.palette.size());
    Put32(info, 0);
    if (s.infoSize == 124)
      for (size_t i = 0; i < 4; ++i) Put32(info, i < s.masks.size() ? s.masks[i] : 0);
    // Cuts or pads what was written to the size the header claims. 16 keeps just size, width,
    // height, planes and depth (4+4+4+2+2); 64 gains 24 zero bytes after the 40 written; 124 has
    // 56 written, masks included, and 68 zeros.
    info.resize(s.infoSize, 0);
    // These masks lie outside the size the header states but count in info.size(), so the pel
    // offset moves with them: three masks make 52 bytes, and the pels start at 14 + 52 = 66.
    if (s.infoSize == 40)
      for (uint32_t m : s.masks) Put32(info, m);
  }
  std::vector<uint8_t> palette;
  for (const Bgr& c : s.palette) {
    palette.insert(palette.end(), {c.b, c.g, c.r});
    // Colour table entries are 3 bytes in the OS/2 1.x form and 4 in the others, the last one zero
    // here.
    if (s.infoSize != 12) palette.push_back(0);
  }
  std::vector<uint8_t> data = s.rawData;
  // The row is a copy, so the padding never reaches the spec and a test can build from it again. 9
  // bytes become (9 + 3) / 4 * 4 = 12.
  for (auto row : s.rows) {
    row.resize((row.size() + 3) / 4 * 4, 0);
    data.insert(data.end(), row.begin(), row.end());
  }

  size_t prefix = s.inArray ? 14 : 0;
  // Counted from the start of the file, even when an array header comes first. With that prefix, a
  // 64-byte header and four colours, it is 14 + 14 + 64 + 16 = 108.
  uint32_t bitsOffset = static_cast<uint32_t>(prefix + 14 + info.size() + palette.size());
  std::vector<uint8_t> file;
  if (s.inArray) {
    // The 14 bytes of an array entry: type, size, offset of the next entry, and two 16-bit fields
    // left at 0. The bitmap's own file header follows directly.
    file.insert(file.end(), {'B', 'A'});
    Put32(file, 14 + 14 + info.size() + palette.size());
    Put32(file, 0);  // no next bitmap
    Put16(file, 0);
    Put16(file, 0);
  }
  file.insert(file.end(), {'B', 'M'});
  Put32(file, bitsOffset + data.size());
  Put32(file, 0);
  Put32(file, bitsOffset);
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Bgr lists blue first, as the pels are stored, so red is {0, 0, 255}.
constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// An OS/2 2.x bitmap of compressed data: 3 Huffman 1D, 4 RLE24.
BmpSpec Os2Compressed(int32_t cx, int32_t cy, uint16_t bits, uint32_t compression, std::vector<uint8_t> data,
                      std::vector<Bgr> palette = {}) {
  // The 64-byte header is what makes 3 and 4 mean the OS/2 compressions; with a 40-byte one, 3
  // would announce colour masks. The data goes into rawData because compressed rows have no
  // padding of their own.
  BmpSpec s;
  s.infoSize = 64;
  s.cx = cx;
  s.cy = cy;
  s.bits = bits;
  s.compression = compression;
  s.rawData = std::move(data);
  s.palette = std::move(palette);
  return s;
}

// The basic case, which also fixes what the fixture's values mean: Pel counts y from the bottom,
// and results holds one number for each row, here the full stride of 12 (9 bytes of pels and 3 of
// padding).
TEST(Bmp, TwentyFourBitRowsComeBottomFirstInBgr) {
  TempDir dir;
  BmpSpec s;
  s.cx = 3;
  s.cy = 2;
  s.rows = {{0, 0, 255, 0, 255, 0, 255, 0, 0},  // bottom: red green blue
            {255, 255, 255, 0, 0, 0, 10, 20, 30}};
  Loaded img = Load(dir.Write("a.bmp", MakeBmp(s)));
  ASSERT_TRUE(img.header);
  EXPECT_EQ(img.formatInfo.fccIOProc, mmioFOURCC('O', 'S', '2', '0'));
  EXPECT_EQ(img.formatInfo.ulMediaType, MMIO_MEDIATYPE_IMAGE);
  // Masked before comparing, so that other flags may be set as well.
  EXPECT_EQ(img.formatInfo.ulFlags & MMIO_CANREADTRANSLATED, MMIO_CANREADTRANSLATED);
  // The file has a 40-byte header, yet the image header handed back is the 64-byte OS/2 2.x form.
  EXPECT_EQ(img.image.mmbiHeader.cbFix, 64u);
  EXPECT_EQ(img.image.mmbiHeader.cPlanes, 1);
  EXPECT_EQ(img.Bits(), 24);
  EXPECT_EQ(img.stride, 12u);
  EXPECT_EQ(img.results, (std::vector<LONG>{12, 12}));
  EXPECT_EQ(img.Pel(0, 0), kRed);
  EXPECT_EQ(img.Pel(2, 0), kBlue);
  EXPECT_EQ(img.Pel(0, 1), kWhite);
  EXPECT_EQ(img.Pel(2, 1), (Bgr{10, 20, 30}));
  EXPECT_EQ(img.rows[0][9], 0) << "padding is zero";
}

// The stored order is red, green, blue from the top, so the bottom row, y 0, must be the last one
// stored. The height comes back as 3, without the sign.
TEST(Bmp, TopDownFileIsTurned) {
  TempDir dir;
  BmpSpec s;
  s.cx = 1;
  s.cy = -3;
  s.rows = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};  // top first
  Loaded img = Load(dir.Write("t.bmp", MakeBmp(s)));
  ASSERT_TRUE(img.header);
  EXPECT_EQ(img.Height(), 3u);
  EXPECT_EQ(img.Pel(0, 0), kBlue);
  EXPECT_EQ(img.Pel(0, 2), kRed);
}

// The paletted headers: depth kept, colour table handed over.
struct PalettedCase {
  const char* name;
  uint32_t infoSize;
  uint16_t bits;
  bool inArray;
};

class BmpPaletted : public testing::TestWithParam<PalettedCase> {};

// A width of 33 makes pel 32 the first in a new byte at 1 and 4 bits, and leaves a row that needs
// padding at each depth. Both the raw indices and the colours they lead to are checked.
TEST_P(BmpPaletted, IndicesAndColourTable) {
  const PalettedCase& c = GetParam();
  TempDir dir;
  BmpSpec s;
  s.infoSize = c.infoSize;
  s.bits = c.bits;
  s.inArray = c.inArray;
  s.cx = 33;
  s.cy = 2;
  s.palette = {kBlack, kRed, kGreen, kBlue};
  if (c.bits == 1) s.palette.resize(2);
  // Bottom row: pel 0 has the last colour, pel 32 colour 1; top row all 0.
  unsigned last = static_cast<unsigned>(s.palette.size() - 1);
  std::vector<uint8_t> bottom((33 * c.bits + 7) / 8, 0), top(bottom.size(), 0);
  auto set = [&](std::vector<uint8_t>& row, unsigned x, unsigned v) {
    unsigned perByte = 8 / c.bits;
    // The leftmost pel takes the highest bits. At 4 bits, x 32 falls in byte 16 with a shift of 8
    // - 4 * 1 = 4; at 1 bit, in byte 4 with a shift of 7. The OR relies on the rows starting as
    // zeros.
    row[x / perByte] |= v << (8 - c.bits * (x % perByte + 1));
  };
  set(bottom, 0, last);
  set(bottom, 32, 1);
  s.rows = {bottom, top};
  Loaded img = Load(dir.Write("p.bmp", MakeBmp(s)));
  ASSERT_TRUE(img.header) << c.name;
  EXPECT_EQ(img.Bits(), c.bits);
  // 33 pels take 17 bytes at 4 bits, 5 at 1 bit and 33 at 8 bits; rounded up to multiples of four
  // they give 20, 8 and 36.
  EXPECT_EQ(img.stride, c.bits == 4 ? 20u : c.bits == 1 ? 8u : 36u);
  // The 12- and 16-byte headers hold no colour count, so for 8 bits the four entries expected here
  // show in the file only by where the pels begin.
  EXPECT_EQ(img.image.mmbiHeader.cclrUsed, s.palette.size());
  EXPECT_EQ(img.Index(0, 0), last);
  EXPECT_EQ(img.Index(32, 0), 1);
  EXPECT_EQ(img.Index(5, 1), 0);
  EXPECT_EQ(img.Pel(32, 0), kRed);
  EXPECT_EQ(img.Pel(0, 0), s.palette[last]);
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
// array_8 is the case whose offsets are shifted by the array header.
INSTANTIATE_TEST_SUITE_P(BmpHeaders, BmpPaletted,
                         testing::Values(PalettedCase{"os2_1x_8", 12, 8, false}, PalettedCase{"os2_1x_1", 12, 1, false},
                                         PalettedCase{"os2_2x_4", 64, 4, false},
                                         PalettedCase{"os2_2x_short_8", 16, 8, false},
                                         PalettedCase{"windows_1", 40, 1, false},
                                         PalettedCase{"windows_4", 40, 4, false},
                                         PalettedCase{"array_8", 64, 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three sources without a colour table. Depths of 16 and 32 do not come back as such: the pels
// arrive as 24-bit BGR, with alpha already used up.
TEST(Bmp, ThirtyTwoAndSixteenBitBecomeBgr) {
  TempDir dir;
  BmpSpec plain;
  plain.cx = 2;
  plain.cy = 1;
  plain.bits = 32;
  plain.rows = {{1, 2, 3, 99, 4, 5, 6, 0}};  // the fourth byte is not alpha
  Loaded a = Load(dir.Write("32.bmp", MakeBmp(plain)));
  ASSERT_TRUE(a.header);
  EXPECT_EQ(a.Bits(), 24);
  EXPECT_EQ(a.Pel(0, 0), (Bgr{1, 2, 3}));
  EXPECT_EQ(a.Pel(1, 0), (Bgr{4, 5, 6}));

  BmpSpec alpha;  // V5 with an alpha mask: half-transparent red, clear pel
  alpha.infoSize = 124;
  alpha.cx = 2;
  alpha.cy = 1;
  alpha.bits = 32;
  alpha.compression = 3;
  alpha.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  alpha.rows = {{0, 0, 255, 128, 0, 0, 0, 0}};
  Loaded b = Load(dir.Write("32a.bmp", MakeBmp(alpha)));
  ASSERT_TRUE(b.header);
  // Alpha 128 of 255 leaves 128 of the red, and the pale grey below adds 102 to each channel: 102,
  // 102 and 128 + 102 = 230.
  EXPECT_EQ(b.Pel(0, 0), (Bgr{102, 102, 230}));
  EXPECT_EQ(b.Pel(1, 0), kPaleGray);

  BmpSpec rgb565;
  rgb565.cx = 2;
  rgb565.cy = 1;
  rgb565.bits = 16;
  rgb565.compression = 3;
  rgb565.masks = {0xF800, 0x07E0, 0x001F};
  rgb565.rows = {{0x00, 0xF8, 0xE0, 0x07}};  // red, green
  Loaded c = Load(dir.Write("16.bmp", MakeBmp(rgb565)));
  ASSERT_TRUE(c.header);
  // The words are little-endian, so 00 F8 is 0xF800, a red of 31 out of 31. It must widen to the
  // full 255, not to 31 * 8 = 248.
  EXPECT_EQ(c.Pel(0, 0), kRed);
  EXPECT_EQ(c.Pel(1, 0), kGreen);
}

// Each stream mixes runs and literals, and the RLE8 one also has a delta. Pels that a stream skips
// must come back as index 0.
TEST(Bmp, RunLengthEightAndFour) {
  TempDir dir;
  BmpSpec rle8;
  rle8.cx = 6;
  rle8.cy = 4;
  rle8.bits = 8;
  rle8.compression = 1;
  rle8.palette = {kBlack, kRed, kGreen, kBlue};
  rle8.rawData = {3, 1, 0, 3, 2, 3, 2, 0,  // row 0: 1 1 1 then a literal 2 3 2 (padded)
                  0, 0,                    // end of line
                  0, 2, 2, 1,              // delta: right 2, up 1, so row 1 stays empty
                  2, 3, 0, 0,              // row 2 from x 2: 3 3
                  6, 2, 0, 1};             // row 3: all 2, end of bitmap
  Loaded a = Load(dir.Write("rle8.bmp", MakeBmp(rle8)));
  ASSERT_TRUE(a.header);
  EXPECT_EQ(a.Bits(), 8);
  // Rows are 8 bytes with padding, so the comparison takes the first 6.
  EXPECT_EQ(std::vector<uint8_t>(a.rows[0].begin(), a.rows[0].begin() + 6), (std::vector<uint8_t>{1, 1, 1, 2, 3, 2}));
  EXPECT_EQ(std::vector<uint8_t>(a.rows[1].begin(), a.rows[1].begin() + 6), (std::vector<uint8_t>(6, 0)));
  EXPECT_EQ(std::vector<uint8_t>(a.rows[2].begin(), a.rows[2].begin() + 6), (std::vector<uint8_t>{0, 0, 3, 3, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(a.rows[3].begin(), a.rows[3].begin() + 6), (std::vector<uint8_t>(6, 2)));
  EXPECT_EQ(a.Pel(4, 0), kBlue);

  // Starts as a copy to keep the palette and the header kind; the size, depth, compression and
  // data are replaced.
  BmpSpec rle4 = rle8;
  rle4.bits = 4;
  rle4.compression = 2;
  rle4.cx = 5;
  rle4.cy = 2;
  rle4.rawData = {5, 0x12, 0, 0,           // row 0: 1 2 1 2 1
                  0, 3, 0x32, 0x10, 0, 1};  // row 1: literal 3 2 1, end
  Loaded b = Load(dir.Write("rle4.bmp", MakeBmp(rle4)));
  ASSERT_TRUE(b.header);
  EXPECT_EQ(b.Bits(), 4);
  std::vector<uint8_t> row0, row1;
  for (uint32_t x = 0; x < 5; ++x) {
    row0.push_back(b.Index(x, 0));
    row1.push_back(b.Index(x, 1));
  }
  // In RLE4 a run alternates the two halves of its byte, so 5 pels of 0x12 give 1 2 1 2 1. The
  // literal of 3 pels takes two bytes, already an even number, and needs no pad.
  EXPECT_EQ(row0, (std::vector<uint8_t>{1, 2, 1, 2, 1}));
  EXPECT_EQ(row1, (std::vector<uint8_t>{3, 2, 1, 0, 0}));
}

TEST(Bmp, Os2RunLengthTwentyFour) {
  TempDir dir;
  BmpSpec s = Os2Compressed(4, 3, 24, 4,
                            {3, 0, 0, 255, 0, 0,                        // row 0: red red red, end of line
                             0, 2, 1, 1,                                // delta: right 1, up 1 (row 1 stays black)
                             0, 3, 0, 255, 0, 255, 0, 0, 255, 255, 255,  // row 2 from x 1: green blue white
                             0,                                         // pad of the 9-byte literal
                             0, 1});                                    // end of bitmap
  Loaded img = Load(dir.Write("rle24.bmp", MakeBmp(s)));
  ASSERT_TRUE(img.header);
  EXPECT_EQ(img.Bits(), 24);
  std::vector<Bgr> pels;
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x) pels.push_back(img.Pel(x, y));
  EXPECT_EQ(pels, (std::vector<Bgr>{kRed, kRed, kRed, kBlack,        //
                                    kBlack, kBlack, kBlack, kBlack,  //
                                    kBlack, kGreen, kBlue, kWhite}));

  // Eight bytes keep the run (4), the end of line (2) and the first half of the delta. Row 1 was
  // entered by the end of line and counts in full although nothing was drawn in it; row 2 was not
  // reached and gives 0.
  s.rawData.resize(8);  // cut inside the delta
  Loaded cut = Load(dir.Write("cut24.bmp", MakeBmp(s)));
  ASSERT_TRUE(cut.header);
  EXPECT_EQ(cut.results, (std::vector<LONG>{12, 12, 0}));
}

// Bits given as text ("0011 01"; spaces are for reading), packed first bit
// highest, the last byte filled with zeros.
std::vector<uint8_t> Bits(const std::string& text) {
  std::vector<uint8_t> out;
  // Starting as if a byte were full makes the first digit open one, and empty text gives no bytes.
  // "0011 01" becomes 0x34.
  int used = 8;
  for (char c : text) {
    if (c == ' ') continue;
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> used);
    ++used;
  }
  return out;
}

// Huffman 1D: T.4's codes, white run first in each row. 10 × 3, bottom row
// first: white 4, black 3, white 3 | white 0, black 10 | white 10.
TEST(Bmp, Os2HuffmanOneDimensional) {
  TempDir dir;
  const std::string eol = "0000 0000 0001 ";
  const std::string row0 = "1011 10 1000 ", row1 = "0011 0101 0000 100 ", row2 = "0011 1 ";
  struct Case {
    const char* name;
    std::string coded;
  };
  // The same three rows framed in three ways. The first ends with the six end-of-line codes that
  // close a T.4 page, while the others just stop. In the third, 6 zeros bring row 0 from 10 to 16
  // bits and one brings row 1 from 15 to 16.
  const Case cases[] = {
      {"end-of-line codes", eol + row0 + eol + row1 + eol + row2 + eol + eol + eol + eol + eol + eol},
      {"fill bits before them", "0000 " + eol + row0 + "000 " + eol + row1 + eol + row2},
      {"rows on bytes, no codes", row0 + "0000 00 " + row1 + "0 " + row2},
  };
  for (const Case& c : cases) {
    Loaded img = Load(dir.Write("fax.bmp", MakeBmp(Os2Compressed(10, 3, 1, 3, Bits(c.coded), {kWhite, kBlue}))));
    ASSERT_TRUE(img.header) << c.name;
    EXPECT_EQ(img.Bits(), 1) << c.name;
    ASSERT_EQ(img.results, (std::vector<LONG>{4, 4, 4})) << c.name;
    // White 4, black 3, white 3 is 0000 1110 00 in bits, hence 0E 00; ten black pels give FF C0.
    EXPECT_EQ((std::vector<uint8_t>(img.rows[0].begin(), img.rows[0].begin() + 2)), (std::vector<uint8_t>{0x0E, 0x00}))
        << c.name;
    EXPECT_EQ((std::vector<uint8_t>(img.rows[1].begin(), img.rows[1].begin() + 2)), (std::vector<uint8_t>{0xFF, 0xC0}))
        << c.name;
    EXPECT_EQ((std::vector<uint8_t>(img.rows[2].begin(), img.rows[2].begin() + 2)), (std::vector<uint8_t>{0x00, 0x00}))
        << c.name;
    EXPECT_EQ(img.Pel(4, 0), kBlue) << c.name;
    EXPECT_EQ(img.Pel(3, 0), kWhite) << c.name;
  }

  // Coded data that ends early: the rows it holds (the last one in part),
  // then nothing.
  Loaded img =
      Load(dir.Write("cut.bmp", MakeBmp(Os2Compressed(10, 3, 1, 3, Bits(eol + row0 + eol + "0011"), {kWhite, kBlue}))));
  ASSERT_TRUE(img.header);
  // The second row has no more than the first four bits of a code, yet it counts as a whole row of
  // 4 bytes.
  EXPECT_EQ(img.results, (std::vector<LONG>{4, 4, 0}));
}

// Long runs (make-up codes) and many rows, coded by libtiff's fax encoder.
TEST(Bmp, Os2HuffmanOfAWideBusyImage) {
  TempDir dir;
  const uint32_t cx = 2601, cy = 40;
  // Row 7 holds an unbroken black run from 701 to 2599. Its 1899 pels need a make-up code of 1856
  // and a terminating code of 43.
  auto black = [](uint32_t x, uint32_t y) { return (x / (y + 1) + y) % 3 == 0 || (x > 700 && x < 2600 && y == 7); };
  std::vector<uint8_t> coded;
  {
    const std::string path = dir.Path("fax.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, cx);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, cy);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    // Zero asks for one-dimensional coding without fill bits, the form the bitmap's compression 3
    // expects.
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip for the whole image, so that strip 0 read raw below is the complete coded data.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, cy);
    std::vector<uint8_t> line((cx + 7) / 8);
    for (uint32_t y = 0; y < cy; ++y) {
      std::fill(line.begin(), line.end(), 0);
      for (uint32_t x = 0; x < cx; ++x)
        if (black(x, y)) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      TIFFWriteScanline(tif, line.data(), y, 0);
    }
    // The file has to be closed before it is opened for reading, or the last data may not be
    // written yet.
    TIFFClose(tif);
    tif = TIFFOpen(path.c_str(), "r");
    ASSERT_TRUE(tif);
    coded.resize(static_cast<size_t>(TIFFRawStripSize(tif, 0)));
    ASSERT_GT(TIFFReadRawStrip(tif, 0, coded.data(), static_cast<tmsize_t>(coded.size())), 0);
    TIFFClose(tif);
  }
  BmpSpec s = Os2Compressed(cx, cy, 1, 3, coded, {kWhite, kBlack});
  Loaded img = Load(dir.Write("wide.bmp", MakeBmp(s)));
  ASSERT_TRUE(img.header);
  ASSERT_EQ(img.rows.size(), cy);
  for (uint32_t y = 0; y < cy; ++y) {
    ASSERT_EQ(img.results[y], static_cast<LONG>(img.stride)) << y;
    // Row y of the TIFF is row y of the bitmap, counted from the bottom, since both keep the
    // stored order.
    for (uint32_t x = 0; x < cx; ++x) ASSERT_EQ(img.Index(x, y), black(x, y) ? 1 : 0) << x << "," << y;
  }
  ExpectSurvivesDamage(MakeBmp(s), "d.bmp");
}

TEST(Bmp, TruncatedFileKeepsItsSizeAndMissingRowsComeBackEmpty) {
  TempDir dir;
  BmpSpec s;
  s.cx = 2;
  s.cy = 4;
  s.rows.assign(4, {0, 0, 255, 0, 0, 255});
  std::vector<uint8_t> bytes = MakeBmp(s);
  // Four rows of 8 bytes make 32, and 21 remain: two whole rows, 5 bytes of the third and none of
  // the fourth. Those 5 still hold the whole first pel.
  bytes.resize(bytes.size() - 8 - 3);  // the top row and part of the one below go
  Loaded img = Load(dir.Write("cut.bmp", bytes));
  ASSERT_TRUE(img.header);
  EXPECT_EQ(img.Width(), 2u);
  EXPECT_EQ(img.Height(), 4u);
  EXPECT_EQ(img.results, (std::vector<LONG>{8, 8, 5, 0}));
  EXPECT_EQ(img.Pel(0, 2), kRed);
  EXPECT_EQ(img.rows[3], std::vector<uint8_t>(8, 0xEE)) << "a row not in the file leaves the buffer alone";

  BmpSpec rle;  // run-length data cut before its end
  rle.cx = 4;
  rle.cy = 3;
  rle.bits = 8;
  rle.compression = 1;
  rle.palette = {kBlack, kRed};
  rle.rawData = {4, 1, 0, 0, 2};
  Loaded r = Load(dir.Write("cut-rle.bmp", MakeBmp(rle)));
  ASSERT_TRUE(r.header);
  // Unlike plain rows, which report the bytes present, a run-length row that was entered reports
  // its full size. Here row 1 was entered, but its run has a count and no colour.
  EXPECT_EQ(r.results, (std::vector<LONG>{4, 4, 0}));
}

// One file for each way of reading: plain rows behind the 12-byte header, RLE8, and RLE24, the
// last two with the streams of the tests above.
TEST(Bmp, DamagedFilesNeverCrash) {
  BmpSpec plain;
  plain.infoSize = 12;
  plain.cx = 7;
  plain.cy = 5;
  plain.bits = 4;
  plain.palette.assign(16, kRed);
  plain.rows.assign(5, std::vector<uint8_t>(4, 0x12));
  ExpectSurvivesDamage(MakeBmp(plain), "d.bmp");
  BmpSpec rle;
  rle.cx = 6;
  rle.cy = 4;
  rle.bits = 8;
  rle.compression = 1;
  rle.palette = {kBlack, kRed, kGreen, kBlue};
  rle.rawData = {3, 1, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 0, 6, 2, 0, 1};
  ExpectSurvivesDamage(MakeBmp(rle), "r.bmp");
  ExpectSurvivesDamage(
      MakeBmp(Os2Compressed(4, 3, 24, 4, {3, 0, 0, 255, 0, 0, 0, 2, 1, 1, 0, 3, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 1})),
      "r24.bmp");
}

TEST(Bmp, ImpossibleHeadersAreRefused) {
  TempDir dir;
  struct Case {
    const char* name;
    BmpSpec spec;
  };
  BmpSpec wide;
  // The loader in bench_load.h keeps the low 16 bits of the width, which would turn 70000 into
  // 4464.
  wide.cx = 70000;
  wide.cy = 1;
  BmpSpec huge;  // fits 16 bits, but the file holds almost none of it
  huge.cx = 65535;
  huge.cy = 65535;
  huge.bits = 32;
  huge.infoSize = 64;
  // The header asks for 65535 * 65535 * 4 bytes, about 17 GB, and the file supplies 16.
  huge.rawData.resize(16);
  BmpSpec noHeight;
  noHeight.cx = 5;
  noHeight.cy = 0;
  BmpSpec badDepth;
  badDepth.cx = 1;
  badDepth.cy = 1;
  badDepth.bits = 7;
  BmpSpec topDownRle;
  topDownRle.cx = 1;
  topDownRle.cy = -1;
  topDownRle.bits = 8;
  topDownRle.compression = 1;
  for (const Case& c : {Case{"wide", wide}, Case{"huge", huge}, Case{"noHeight", noHeight},
                        Case{"badDepth", badDepth}, Case{"topDownRle", topDownRle}}) {
    Loaded img = Load(dir.Write(std::string(c.name) + ".bmp", MakeBmp(c.spec)));
    // The file is still recognised as a bitmap; it is the open that refuses it and gives no
    // handle.
    EXPECT_TRUE(img.identified) << c.name;
    EXPECT_EQ(img.handle, 0u) << c.name;
  }
}

}  // namespace
}  // namespace mmio_test
