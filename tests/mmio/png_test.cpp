// PNG files made with libpng, one for each colour type, depth and
// interlacing, checked at a few telling pels.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>

#include "mmio_fixture.h"

namespace mmio_test {
namespace {

using test_bytes::PngSpec;
using test_bytes::WritePng;

// Collects the file a byte at a time until fgetc reports its end. The result of fgetc stays an int
// until after the comparison, because a data byte of 0xFF cut down to a char could be taken for
// EOF.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

// Pel (x, y from the top) of a 4 × 3 test card: red, green, blue, white
// across the top row, then black, then grey 0x80 with one transparent pel.
struct Card {
  uint8_t r, g, b, a;
};
// x must be below 4, as it indexes the top row directly. A y of 2 or more falls through to the
// grey row, where only x = 3 has alpha 0.
Card CardPel(uint32_t x, uint32_t y) {
  static const Card top[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  if (y == 0) return top[x];
  if (y == 1) return {0, 0, 0, 255};
  return {0x80, 0x80, 0x80, static_cast<uint8_t>(x == 3 ? 0 : 255)};
}

// Lays the card out as unpacked samples, top row first, in the channel order of the colour type.
// It serves depths 8 and 16 and the four types in the switch; a palette type would leave the rows
// empty.
std::vector<std::vector<uint8_t>> CardRows(int colorType, int depth) {
  std::vector<std::vector<uint8_t>> rows;
  for (uint32_t y = 0; y < 3; ++y) {
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < 4; ++x) {
      Card c = CardPel(x, y);
      std::vector<unsigned> samples;
      // The plain mean, not a weighted luminance: pure red gives (255 + 0 + 0) / 3 = 85, and so do
      // green and blue, while white stays 255 and 0x80 stays 0x80. The grey cases of the test
      // below expect these numbers.
      unsigned grey = (c.r + c.g + c.b) / 3;
      switch (colorType) {
        case PNG_COLOR_TYPE_RGB: samples = {c.r, c.g, c.b}; break;
        case PNG_COLOR_TYPE_RGBA: samples = {c.r, c.g, c.b, c.a}; break;
        case PNG_COLOR_TYPE_GRAY: samples = {grey}; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: samples = {grey, c.a}; break;
      }
      for (unsigned v : samples) {
        // A 16-bit sample repeats its byte, so 0x80 becomes 0x8080. That is the exact 16-bit equal
        // of the 8-bit level, the order of the two bytes cannot matter, and both depths can share
        // the same expected pels.
        if (depth == 16) {
          row.push_back(static_cast<uint8_t>(v));
          row.push_back(static_cast<uint8_t>(v));
        } else {
          row.push_back(static_cast<uint8_t>(v));
        }
      }
    }
    rows.push_back(row);
  }
  return rows;
}

struct TrueColourCase {
  const char* name;
  int colorType;
  int depth;
  bool interlaced;
};

class PngTrueColour : public testing::TestWithParam<TrueColourCase> {};

TEST_P(PngTrueColour, BgrBottomFirstWithAlphaOverPaleGray) {
  const auto& c = GetParam();
  TempDir dir;
  PngSpec s;
  s.width = 4;
  s.height = 3;
  s.colorType = c.colorType;
  s.depth = c.depth;
  s.interlaced = c.interlaced;
  s.rows = CardRows(c.colorType, c.depth);
  std::string path = dir.Path("card.png");
  WritePng(path, s);
  Loaded img = Load(path);
  // Load stops at a step that fails, so without a header there are no rows for the pel checks
  // below to look at.
  ASSERT_TRUE(img.header) << c.name;
  EXPECT_EQ(img.formatInfo.fccIOProc, mmioFOURCC('P', 'N', 'G', 'C'));
  EXPECT_EQ(img.Width(), 4u);
  EXPECT_EQ(img.Height(), 3u);
  EXPECT_EQ(img.Bits(), 24);
  // 4 pels of 3 bytes make 12, already a multiple of four, so these rows carry no padding.
  EXPECT_EQ(img.results, (std::vector<LONG>{12, 12, 12}));
  // The colour type is a set of bits, so the expectations follow from the type itself: RGBA has
  // both bits, grey with alpha only the second, plain grey neither.
  bool colour = c.colorType & PNG_COLOR_MASK_COLOR;
  bool alpha = c.colorType & PNG_COLOR_MASK_ALPHA;
  // Bgr lists blue first, so the card's red is {0, 0, 255} and its blue, two pels on, is {255, 0,
  // 0}. Without colour both are the mean, 85.
  EXPECT_EQ(img.PelFromTop(0, 0), colour ? (Bgr{0, 0, 255}) : (Bgr{85, 85, 85}));
  EXPECT_EQ(img.PelFromTop(2, 0), colour ? (Bgr{255, 0, 0}) : (Bgr{85, 85, 85}));
  EXPECT_EQ(img.PelFromTop(3, 0), (Bgr{255, 255, 255}));
  EXPECT_EQ(img.PelFromTop(1, 1), (Bgr{0, 0, 0}));
  // Pel counts from the bottom, so y = 0 here is the card's last row, the grey one.
  EXPECT_EQ(img.Pel(0, 0), (Bgr{0x80, 0x80, 0x80}));
  // The card's transparent pel. With alpha 0 nothing of its own grey is left and the background
  // shows; the types without an alpha channel never had the transparency written, so 0x80 remains.
  EXPECT_EQ(img.Pel(3, 0), alpha ? kPaleGray : (Bgr{0x80, 0x80, 0x80}));
}

// The last argument turns the name of a case into the end of the test's name, so names must be
// unique within the list and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    PngTypes, PngTrueColour,
    testing::Values(TrueColourCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false},
                    TrueColourCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
                    TrueColourCase{"rgba8", PNG_COLOR_TYPE_RGBA, 8, false},
                    TrueColourCase{"rgba16", PNG_COLOR_TYPE_RGBA, 16, false},
                    TrueColourCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, false},
                    TrueColourCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false},
                    TrueColourCase{"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
                    TrueColourCase{"greyalpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
                    TrueColourCase{"rgba8_interlaced", PNG_COLOR_TYPE_RGBA, 8, true},
                    TrueColourCase{"grey8_interlaced", PNG_COLOR_TYPE_GRAY, 8, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Png, LowDepthGreyAndColourKeyTransparency) {
  TempDir dir;
  PngSpec grey;  // 2-bit grey: levels 0, 85, 170, 255; level 1 transparent
  grey.width = 4;
  grey.height = 1;
  grey.colorType = PNG_COLOR_TYPE_GRAY;
  grey.depth = 2;
  // Four pels in one byte, the leftmost in the highest bits: 00, 01, 10, 11 are levels 0, 1, 2, 3.
  grey.rows = {{0b00011011}};
  grey.trnsColor = true;
  // The transparent level is given at the file's own depth, so it is 1 and not the 85 it widens
  // to.
  grey.trns.gray = 1;
  WritePng(dir.Path("g2.png"), grey);
  Loaded g = Load(dir.Path("g2.png"));
  ASSERT_TRUE(g.header);
  EXPECT_EQ(g.Pel(0, 0), (Bgr{0, 0, 0}));
  EXPECT_EQ(g.Pel(1, 0), kPaleGray);
  EXPECT_EQ(g.Pel(2, 0), (Bgr{170, 170, 170}));
  EXPECT_EQ(g.Pel(3, 0), (Bgr{255, 255, 255}));

  PngSpec rgb;  // 8-bit RGB with a colour key
  rgb.width = 2;
  rgb.height = 1;
  // Two pels: the first differs from the key and comes out merely reversed to blue, green, red;
  // the second equals it in all three channels.
  rgb.rows = {{10, 20, 30, 1, 2, 3}};
  rgb.trnsColor = true;
  rgb.trns.red = 1;
  rgb.trns.green = 2;
  rgb.trns.blue = 3;
  WritePng(dir.Path("key.png"), rgb);
  Loaded k = Load(dir.Path("key.png"));
  ASSERT_TRUE(k.header);
  EXPECT_EQ(k.Pel(0, 0), (Bgr{30, 20, 10}));
  EXPECT_EQ(k.Pel(1, 0), kPaleGray);
}

struct PaletteCase {
  const char* name;
  int depth;
  bool interlaced;
};

class PngPalette : public testing::TestWithParam<PaletteCase> {};

TEST_P(PngPalette, IndicesWithTransparentEntriesBlended) {
  const auto& c = GetParam();
  TempDir dir;
  PngSpec s;
  s.width = 9;  // odd widths exercise the packing of low depths
  s.height = 2;
  s.colorType = PNG_COLOR_TYPE_PALETTE;
  s.depth = c.depth;
  s.interlaced = c.interlaced;
  s.palette = {{0, 0, 0}, {255, 0, 0}};
  s.trnsAlpha = {255, 0};  // entry 1 fully transparent
  // Top row: 1 0 0 0 0 0 0 0 1; bottom row: all 0.
  unsigned perByte = 8 / c.depth;
  // Rounded up to whole bytes: 9 pels take 2 bytes at depth 1, 3 at depth 2, 5 at depth 4 and 9 at
  // depth 8.
  size_t rowBytes = (9 + perByte - 1) / perByte;
  std::vector<uint8_t> top(rowBytes, 0), bottom(rowBytes, 0);
  // Pels fill a byte from its high end. At depth 2, pel 8 is the first of byte 2 and shifts by 8 -
  // 2 × 1 = 6, giving 0x40; at depth 8 the shift is 0.
  for (unsigned x : {0u, 8u}) top[x / perByte] |= 1 << (8 - c.depth * (x % perByte + 1));
  s.rows = {top, bottom};
  WritePng(dir.Path("p.png"), s);
  Loaded img = Load(dir.Path("p.png"));
  ASSERT_TRUE(img.header) << c.name;
  EXPECT_EQ(img.Bits(), 8);
  // The depths below 8 are widened to one byte per pel, and 9 bytes are padded to the next
  // multiple of four.
  EXPECT_EQ(img.stride, 12u);
  EXPECT_EQ(img.image.mmbiHeader.cclrUsed, 2u);
  // With two rows, 1 from the bottom is the top row. Pel 8 is the one that spills into a byte of
  // its own at the low depths.
  EXPECT_EQ(img.Index(0, 1), 1);
  EXPECT_EQ(img.Index(8, 1), 1);
  EXPECT_EQ(img.Index(4, 1), 0);
  EXPECT_EQ(img.Index(8, 0), 0);
  EXPECT_EQ(img.PaletteEntry(0), (Bgr{0, 0, 0}));
  // An index has no room for alpha, so the blending shows in the colour table: the red of entry 1
  // is replaced by the background, while the indices stay as written.
  EXPECT_EQ(img.PaletteEntry(1), kPaleGray);
}

INSTANTIATE_TEST_SUITE_P(PngDepths, PngPalette,
                         testing::Values(PaletteCase{"d1", 1, false}, PaletteCase{"d2", 2, false},
                                         PaletteCase{"d4", 4, false}, PaletteCase{"d8", 8, false},
                                         PaletteCase{"d2_interlaced", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every pel of a noisy paletted image, interlaced and not, against the
// indices written: the later Adam7 passes fill rows that earlier passes began.
TEST(Png, InterlacedLowDepthPalettesArePelExact) {
  struct Size {
    uint32_t width, height;
  };
  TempDir dir;
  for (int depth : {1, 2, 4}) {
    // The sizes reach the edges of Adam7's 8 × 8 pattern: 1 × 1 has pels in the first pass only, 3
    // × 3 leaves the second and third passes empty, and 33 is one pel beyond four blocks, in
    // either direction.
    for (Size size : {Size{1, 1}, Size{3, 3}, Size{33, 7}, Size{7, 33}}) {
      // The product x * y makes the step between neighbours 7 + y, so the pattern changes from row
      // to row. At depth 2, pel (3, 2) is (21 + 26 + 6) % 4 = 1.
      auto index = [&](uint32_t x, uint32_t y) -> uint8_t { return (x * 7 + y * 13 + x * y) % (1u << depth); };
      PngSpec s;
      s.width = size.width;
      s.height = size.height;
      s.colorType = PNG_COLOR_TYPE_PALETTE;
      s.depth = depth;
      // One entry for each index the depth can express, so no pel points outside the palette. At
      // depth 4 the last entry is 15 × 16 = 240, which still fits a byte.
      for (unsigned i = 0; i < (1u << depth); ++i)
        s.palette.push_back(png_color{static_cast<png_byte>(i * 16), 0, static_cast<png_byte>(255 - i * 16)});
      const unsigned perByte = 8 / depth;
      for (uint32_t y = 0; y < size.height; ++y) {
        std::vector<uint8_t> row((size.width + perByte - 1) / perByte, 0);
        for (uint32_t x = 0; x < size.width; ++x)
          row[x / perByte] |= index(x, y) << (8 - depth * (x % perByte + 1));
        s.rows.push_back(row);
      }
      // Both files are written from the same rows, so only the order of the pels in the file
      // differs and the expected indices are the same.
      for (bool interlaced : {false, true}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << ", " << size.width << " x " << size.height
                                        << (interlaced ? ", interlaced" : ""));
        s.interlaced = interlaced;
        WritePng(dir.Path("p.png"), s);
        Loaded img = Load(dir.Path("p.png"));
        ASSERT_TRUE(img.header);
        ASSERT_EQ(img.Width(), size.width);
        ASSERT_EQ(img.Height(), size.height);
        for (uint32_t y = 0; y < size.height; ++y)
          for (uint32_t x = 0; x < size.width; ++x)
            ASSERT_EQ(img.Index(x, size.height - 1 - y), index(x, y)) << "at " << x << ", " << y << " from the top";
      }
    }
  }
}

// Every pel of noisy images written with each row filter alone, for the
// layouts whose rows are unfiltered here (whole pels of 1 to 4 bytes, and
// packed indices), tall enough to pass many batches of rows.
TEST(Png, EachRowFilterIsUndonePelExact) {
  struct Layout {
    const char* name;
    int colorType;
    int depth;
  };
  const Layout layouts[] = {{"rgb8", PNG_COLOR_TYPE_RGB, 8},
                            {"rgba8", PNG_COLOR_TYPE_RGBA, 8},
                            {"grey8", PNG_COLOR_TYPE_GRAY, 8},
                            {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                            {"palette8", PNG_COLOR_TYPE_PALETTE, 8},
                            {"palette4", PNG_COLOR_TYPE_PALETTE, 4}};
  // These are libpng's mask bits, not the filter numbers 0 to 4 stored in front of a row. The full
  // mask leaves the choice among the five to libpng, so filters can change from row to row.
  const std::pair<const char*, int> filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},
                                                 {"up", PNG_FILTER_UP},     {"average", PNG_FILTER_AVG},
                                                 {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
  // An odd width leaves padding to get right: 37 pels are 111 bytes at 24 bits, in a stride of
  // 112, and 19 bytes at 4 bits, with half a byte unused.
  constexpr uint32_t kWidth = 37, kHeight = 150;
  TempDir dir;
  for (const Layout& layout : layouts) {
    const unsigned channels = layout.colorType == PNG_COLOR_TYPE_RGB    ? 3
                              : layout.colorType == PNG_COLOR_TYPE_RGBA ? 4
                              : layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                              : 1;
    const bool paletted = layout.colorType == PNG_COLOR_TYPE_PALETTE;
    // Smooth ramps under noise, so that every filter has something to predict.
    uint32_t seed = 99;
    // Each call moves the seed on, so a sample cannot be computed again later; that is why the
    // values are kept in samples. The noise is the top four bits, 0 to 15, and the sum wraps at
    // 256. The fixed seed gives the same image on each run.
    auto sample = [&](uint32_t x, uint32_t y, unsigned c) -> uint8_t {
      seed = seed * 1103515245 + 12345;
      return static_cast<uint8_t>(x * 5 + y * 3 + c * 60 + (seed >> 28));
    };
    PngSpec s;
    s.width = kWidth;
    s.height = kHeight;
    s.colorType = layout.colorType;
    s.depth = layout.depth;
    if (paletted)
      for (unsigned i = 0; i < (1u << layout.depth); ++i)
        s.palette.push_back(png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i), 7});
    // At depth 4 this holds the unpacked indices, one to a byte, while s.rows gets them two to a
    // byte.
    std::vector<std::vector<uint8_t>> samples;  // one per pel and channel, top first
    for (uint32_t y = 0; y < kHeight; ++y) {
      std::vector<uint8_t> pels, row;
      for (uint32_t x = 0; x < kWidth; ++x)
        for (unsigned c = 0; c < channels; ++c) pels.push_back(sample(x, y, c) >> (8 - layout.depth));
      if (layout.depth == 8) {
        row = pels;
      } else {
        // Two pels share a byte, the left one in the high half: indices 0xB and 0x3 become 0xB3.
        const unsigned perByte = 8 / layout.depth;
        row.assign((kWidth + perByte - 1) / perByte, 0);
        for (uint32_t x = 0; x < kWidth; ++x)
          row[x / perByte] |= pels[x] << (8 - layout.depth * (x % perByte + 1));
      }
      samples.push_back(pels);
      s.rows.push_back(row);
    }
    for (const auto& [filterName, filter] : filters) {
      SCOPED_TRACE(testing::Message() << layout.name << ", " << filterName);
      s.filters = filter;
      WritePng(dir.Path("f.png"), s);
      Loaded img = Load(dir.Path("f.png"));
      ASSERT_TRUE(img.header);
      ASSERT_EQ(img.Height(), kHeight);
      for (uint32_t y = 0; y < kHeight; ++y) {
        // results is in reading order, bottom row first, so row 0 from the top is the last entry,
        // 149. A full stride, padding included, must come back.
        ASSERT_EQ(img.results[kHeight - 1 - y], static_cast<LONG>(img.stride)) << "row " << y;
        for (uint32_t x = 0; x < kWidth; ++x) {
          const uint8_t* p = &samples[y][x * channels];
          const uint32_t fromBottom = kHeight - 1 - y;
          if (paletted) {
            ASSERT_EQ(img.Index(x, fromBottom), p[0]) << x << ", " << y;
            continue;
          }
          // Alpha over pale grey, rounded.
          auto over = [](unsigned v, unsigned a) { return static_cast<uint8_t>((v * a + 0xCC * (255 - a) + 127) / 255); };
          // RGB samples are turned round to blue, green, red. As an example of over, v = 100 with
          // a = 128 gives (12800 + 204 × 127 + 127) / 255 = 152; the 127 makes the division round
          // to the nearest level.
          Bgr want;
          switch (channels) {
            case 1: want = Bgr{p[0], p[0], p[0]}; break;
            case 2: want = Bgr{over(p[0], p[1]), over(p[0], p[1]), over(p[0], p[1])}; break;
            case 3: want = Bgr{p[2], p[1], p[0]}; break;
            default: want = Bgr{over(p[2], p[3]), over(p[1], p[3]), over(p[0], p[3])};
          }
          ASSERT_EQ(img.Pel(x, fromBottom), want) << x << ", " << y;
        }
      }
    }
  }
}

TEST(Png, RowWithAnUnknownFilterEndsTheImageThere) {
  // 4 × 3 grey, written by hand: the last row says filter 9, which no PNG has.
  const std::vector<uint8_t> filtered = {0, 10, 20, 30, 40, 2, 1, 1, 1, 1, 9, 0, 0, 0, 0};
  std::vector<uint8_t> packed(compressBound(filtered.size()));
  // Holds the capacity of the buffer going in and the length of the stream coming out, hence the
  // resize after compress.
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress(packed.data(), &packedSize, filtered.data(), filtered.size()), Z_OK);
  packed.resize(packedSize);
  std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto bigEndian = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
  };
  // The length field counts the data alone, but the checksum covers the type and the data, so
  // those two are joined in body first.
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    bigEndian(static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    bigEndian(static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  // Width 4, height 3, 8 bits, colour type 0 for grey, then the standard compression and filter
  // methods and no interlacing.
  chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 3, 8, 0, 0, 0, 0});
  chunk("IDAT", packed);
  chunk("IEND", {});
  TempDir dir;
  Loaded img = Load(dir.Write("filter9.png", bytes));
  ASSERT_TRUE(img.header);
  // Bottom row first: the row with the unknown filter yields nothing, and the two above it still
  // give 4 × 3 = 12 bytes each.
  EXPECT_EQ(img.results, (std::vector<LONG>{0, 12, 12}));
  EXPECT_EQ(img.PelFromTop(3, 0), (Bgr{40, 40, 40}));
  EXPECT_EQ(img.PelFromTop(3, 1), (Bgr{41, 41, 41})) << "up: the row above plus one";
}

TEST(Png, TruncatedFileKeepsItsSizeAndGivesTheRowsItHas) {
  TempDir dir;
  PngSpec s;  // noise, so that the image data spans many reads
  s.width = 256;
  s.height = 256;
  uint32_t seed = 1;
  for (uint32_t y = 0; y < 256; ++y) {
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < 256 * 3; ++x) {
      seed = seed * 1103515245 + 12345;
      row.push_back(static_cast<uint8_t>(seed >> 16));
    }
    // A known pel in the top row, which comes first in the file and so survives the cut. Its three
    // channels are equal, and it is set after the row is filled so the noise elsewhere does not
    // change.
    if (y == 0) row[0] = row[1] = row[2] = 7;
    s.rows.push_back(row);
  }
  WritePng(dir.Path("full.png"), s);
  std::vector<uint8_t> bytes = ReadAll(dir.Path("full.png"));
  // The header is at the front, so the size stays readable; noise hardly compresses, so about half
  // of the rows go with the lost half.
  bytes.resize(bytes.size() / 2);
  Loaded img = Load(dir.Write("half.png", bytes));
  ASSERT_TRUE(img.header);
  EXPECT_EQ(img.Width(), 256u);
  EXPECT_EQ(img.Height(), 256u);
  EXPECT_EQ(img.results.front(), 0) << "the bottom rows are missing";
  EXPECT_EQ(img.results.back(), 768) << "the top rows were decoded";
  EXPECT_EQ(img.PelFromTop(0, 0), (Bgr{7, 7, 7}));
}

TEST(Png, DamagedFilesNeverCrash) {
  TempDir dir;
  PngSpec rgba;
  rgba.width = 4;
  rgba.height = 3;
  rgba.colorType = PNG_COLOR_TYPE_RGBA;
  rgba.interlaced = true;
  rgba.rows = CardRows(PNG_COLOR_TYPE_RGBA, 8);
  WritePng(dir.Path("a.png"), rgba);
  ExpectSurvivesDamage(ReadFile(dir.Path("a.png")), "d.png");
  PngSpec indexed;
  indexed.width = 9;
  indexed.height = 2;
  indexed.colorType = PNG_COLOR_TYPE_PALETTE;
  indexed.depth = 4;
  indexed.palette = {{0, 0, 0}, {255, 0, 0}};
  indexed.trnsAlpha = {255, 0};
  // Nine 4-bit pels need five bytes. The nibbles are 0 or 1, so the undamaged file stays within
  // its two palette entries, and the low half of the fifth byte is spare.
  indexed.rows = {std::vector<uint8_t>(5, 0x10), std::vector<uint8_t>(5, 0x01)};
  WritePng(dir.Path("p.png"), indexed);
  ExpectSurvivesDamage(ReadFile(dir.Path("p.png")), "d.png");
}

TEST(Png, HeadersClaimingMoreThanTheFileCanHoldAreRefused) {
  TempDir dir;
  // A valid signature and IHDR of 60000 × 60000 (and one over 65535 wide),
  // with a tiny image stream behind.
  for (uint32_t width : {60000u, 70000u}) {
    PngSpec s;
    s.width = 1;
    s.height = 1;
    s.rows = {{1, 2, 3}};
    WritePng(dir.Path("small.png"), s);
    std::vector<uint8_t> bytes = ReadAll(dir.Path("small.png"));
    auto be32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // The signature takes 8 bytes and the length and type of IHDR 4 each, so the width is at 16
    // and the height at 20. The 13 bytes of data end at 29, where the checksum begins.
    be32(16, width);
    be32(20, 60000);
    // Computed anew over type and data, 4 + 13 = 17 bytes from offset 12, so that the refusal
    // comes from the claimed size and not from a checksum that no longer matches.
    be32(29, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes.data() + 12, 17)));
    Loaded img = Load(dir.Write("huge.png", bytes));
    // The file is still recognised as an image; it is the opening that fails and leaves no handle.
    // 60000 would fit in 16 bits, so that case does not rest on the 65535 limit.
    EXPECT_TRUE(img.identified);
    EXPECT_EQ(img.handle, 0u) << width;
  }
}

}  // namespace
}  // namespace mmio_test
