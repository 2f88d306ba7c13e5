// GIF (giflib's encoder), TIFF (libtiff) and WebP (libwebp's encoders):
// first frame, transparency, interlacing, strips and tiles, alpha, and
// truncated files.
#include <gtest/gtest.h>
#include <gif_lib.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "mmio_fixture.h"

namespace mmio_test {
namespace {

// Binary mode and istreambuf_iterator keep every byte, whitespace included. The empty braces are
// the end-of-stream iterator, and a file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The initialisers run blue, green, red, so red is {0, 0, 255}.
constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

// ---- GIF

struct GifSpec {
  int screenWidth = 8, screenHeight = 6;
  int left = 0, top = 0, width = 8, height = 6;
  bool interlaced = false;
  int transparent = -1;
  bool secondFrame = false;
};

// Palette: 0 black, 1 red, 2 green, 3 blue. Frame pel (x, y): 1 on the
// frame's top row, 2 on its left column, 3 elsewhere; index 0 at (1, 1).
uint8_t GifIndex(int x, int y) {
  // The order of the tests decides the corner: (0, 0) is on both the top row and the left column
  // and comes out as 1.
  if (y == 0) return 1;
  if (x == 0) return 2;
  if (x == 1 && y == 1) return 0;
  return 3;
}

// Must return void because ASSERT_TRUE leaves the function with a plain return. That ends only
// this helper; the calling test carries on without a file and fails when it loads it.
void WriteGif(const std::string& path, const GifSpec& s) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_TRUE(gif);
  // Four entries, because GifMakeMapObject accepts only a power of two; they also fit the colour
  // resolution of 2 bits given below.
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // Selects GIF89a, the version that defines graphic control extensions. The call has to precede
  // EGifPutScreenDesc, which writes the version stamp.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, s.screenWidth, s.screenHeight, 2, 0, map);
  // Writes one frame. The shift is added to every index modulo 4, so a second frame with shift 1
  // differs from the first at every pel.
  auto frame = [&](uint8_t shift) {
    if (s.transparent >= 0) {
      // The four bytes are the flags, with bit 0 saying a transparent index is present, two bytes
      // of delay, and the index itself. The extension applies to the image that follows, so it
      // goes before the image descriptor.
      GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(s.transparent)};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    // With no local colour map the frame uses the screen's global one.
    EGifPutImageDesc(gif, s.left, s.top, s.width, s.height, s.interlaced, nullptr);
    std::vector<int> order;
    if (s.interlaced) {
      // The interlace flag only marks the image; giflib writes rows as they arrive, so they must
      // be sent in pass order. For 11 rows that is 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7,
      // 9.
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < s.height; y += step) order.push_back(y);
    } else {
      for (int y = 0; y < s.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> line;
      for (int x = 0; x < s.width; ++x) line.push_back(static_cast<GifPixelType>((GifIndex(x, y) + shift) % 4));
      EGifPutLine(gif, line.data(), s.width);
    }
  };
  frame(0);
  if (s.secondFrame) frame(1);
  EGifCloseFile(gif, &error);
  // EGifPutScreenDesc took its own copy of the map, so this one is still ours to free.
  GifFreeMapObject(map);
}

// The second frame's indices are all shifted by one, so a reader that showed it instead of the
// first would fail at the first pel compared.
TEST(Gif, FirstFrameAsIndicesWithItsPalette) {
  TempDir dir;
  for (bool interlaced : {false, true}) {
    GifSpec s;
    s.height = 11;  // enough rows for every interlace pass
    s.screenHeight = 11;
    s.interlaced = interlaced;
    s.secondFrame = true;
    WriteGif(dir.Path("a.gif"), s);
    Loaded img = Load(dir.Path("a.gif"));
    ASSERT_TRUE(img.header) << interlaced;
    EXPECT_EQ(img.formatInfo.fccIOProc, mmioFOURCC('G', 'I', 'F', 'C'));
    EXPECT_EQ(img.Bits(), 8);
    EXPECT_EQ(img.Width(), 8u);
    EXPECT_EQ(img.Height(), 11u);
    // Index counts rows from the bottom, while GifIndex counts from the top: with 11 rows, file
    // row 0 is bitmap row 10.
    for (uint32_t y = 0; y < 11; ++y)
      for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(img.Index(x, 10 - y), GifIndex(x, y)) << x << "," << y;
    EXPECT_EQ(img.PaletteEntry(1), kRed);
    EXPECT_EQ(img.PaletteEntry(3), kBlue);
  }
}

// The frame covers columns 2 to 5 and rows 1 to 3 of a 10 by 8 screen, so (0, 0) and (9, 7) lie
// outside it. Screen (2, 1) is frame (0, 0), index 1; (2, 2) is frame (0, 1), index 2; (3, 2) is
// frame (1, 1), index 0.
TEST(Gif, TransparencyAndTheScreenAroundTheFrameArePaleGray) {
  TempDir dir;
  GifSpec s;
  s.screenWidth = 10;
  s.screenHeight = 8;
  s.left = 2;
  s.top = 1;
  s.width = 4;
  s.height = 3;
  s.transparent = 0;
  WriteGif(dir.Path("t.gif"), s);
  Loaded img = Load(dir.Path("t.gif"));
  ASSERT_TRUE(img.header);
  EXPECT_EQ(img.Width(), 10u);
  EXPECT_EQ(img.Height(), 8u);
  EXPECT_EQ(img.PelFromTop(0, 0), kPaleGray);
  EXPECT_EQ(img.PelFromTop(9, 7), kPaleGray);
  EXPECT_EQ(img.PelFromTop(2, 1), kRed);
  EXPECT_EQ(img.PelFromTop(2, 2), kGreen);
  EXPECT_EQ(img.PelFromTop(3, 2), kPaleGray) << "the transparent index";

  GifSpec opaque = s;  // no transparent index: the screen gets an entry of its own
  opaque.transparent = -1;
  WriteGif(dir.Path("o.gif"), opaque);
  Loaded o = Load(dir.Path("o.gif"));
  ASSERT_TRUE(o.header);
  EXPECT_EQ(o.PelFromTop(0, 0), kPaleGray);
  // Index 0 is now an ordinary black, which must stay distinct from the gray around the frame.
  EXPECT_EQ(o.PelFromTop(3, 2), (Bgr{0, 0, 0}));
}

// ---- TIFF

struct TiffSpec {
  uint32_t width = 20, height = 12;
  uint16_t samples = 3;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  uint32_t tile = 0;     // 0: strips
  uint32_t rowsPerStrip = 2;
  uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
};

// Red top row, green left column, a transparent pel at (5, 5), blue elsewhere.
std::vector<uint8_t> TiffPel(uint32_t x, uint32_t y, uint16_t samples) {
  std::vector<uint8_t> rgba = y == 0 ? std::vector<uint8_t>{255, 0, 0, 255}
                              : x == 0 ? std::vector<uint8_t>{0, 255, 0, 255}
                                       : std::vector<uint8_t>{0, 0, 255, 255};
  if (x == 5 && y == 5) rgba[3] = 0;
  // Grey takes the red sample, so the top row becomes 255 and everything else 0.
  if (samples == 1) return {rgba[0]};
  if (samples == 2) return {rgba[0], rgba[3]};
  rgba.resize(samples);
  return rgba;
}

// Writes the whole image through libtiff. The layout tags must all be set before the first tile or
// scanline, because they fix how the data is encoded.
void WriteTiff(const std::string& path, const TiffSpec& s) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.samples <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  if (s.samples == 2 || s.samples == 4) {
    uint16_t extra = s.alpha;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // Returns a rectangle of interleaved samples. Tiles are always written at full size, so pels
  // beyond the image are zero: in a 20 by 12 image with tiles of 16, the second tile pads columns
  // 20 to 31 and rows 12 to 15.
  auto pels = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    for (uint32_t y = y0; y < y0 + h; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x) {
        auto p = x < s.width && y < s.height ? TiffPel(x, y, s.samples) : std::vector<uint8_t>(s.samples, 0);
        // Associated alpha stores colours already multiplied by alpha. The loop stops before the
        // last sample, which is alpha itself; the blue 255 at (5, 5) becomes 0.
        if (s.alpha == EXTRASAMPLE_ASSOCALPHA && (s.samples == 2 || s.samples == 4))
          for (size_t i = 0; i + 1 < p.size(); ++i) p[i] = static_cast<uint8_t>(p[i] * p.back() / 255);
        out.insert(out.end(), p.begin(), p.end());
      }
    return out;
  };
  if (s.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
    for (uint32_t y = 0; y < s.height; y += s.tile)
      for (uint32_t x = 0; x < s.width; x += s.tile) {
        auto data = pels(x, y, s.tile, s.tile);
        TIFFWriteTile(tif, data.data(), x, y, 0, 0);
      }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
    for (uint32_t y = 0; y < s.height; ++y) {
      auto row = pels(0, y, s.width, 1);
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
  }
  // Closing writes the directory, here after the image data, and frees the handle.
  TIFFClose(tif);
}

// The name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
struct TiffCase {
  const char* name;
  TiffSpec spec;
};

class Tiff : public testing::TestWithParam<TiffCase> {};

// Checks the same few pels for every layout. The sizes leave partial last pieces: 203 rows in
// strips of 3 end with a strip of 2, and 100 rows in tiles of 16 end with a tile row of 4.
TEST_P(Tiff, BgrBottomFirstWithAlphaOverPaleGray) {
  const TiffCase& c = GetParam();
  TempDir dir;
  WriteTiff(dir.Path("a.tif"), c.spec);
  Loaded img = Load(dir.Path("a.tif"));
  ASSERT_TRUE(img.header) << c.name;
  EXPECT_EQ(img.formatInfo.fccIOProc, mmioFOURCC('T', 'F', 'M', 'C'));
  EXPECT_EQ(img.Width(), c.spec.width);
  EXPECT_EQ(img.Height(), c.spec.height);
  // One result per row, each the 24-bit row size rounded up to 4 bytes, for grey images too: width
  // 20 gives 60, width 21 gives 63 rounded to 64.
  EXPECT_EQ(img.results, std::vector<LONG>(c.spec.height, static_cast<LONG>((c.spec.width * 3 + 3) / 4 * 4)));
  bool grey = c.spec.samples <= 2;
  bool alpha = c.spec.samples == 2 || c.spec.samples == 4;
  EXPECT_EQ(img.PelFromTop(7, 0), grey ? kWhite : kRed);
  EXPECT_EQ(img.PelFromTop(0, 7), grey ? (Bgr{0, 0, 0}) : kGreen);
  EXPECT_EQ(img.PelFromTop(0, c.spec.height - 1), grey ? (Bgr{0, 0, 0}) : kGreen);
  // Pel counts rows from the bottom, so this is the bottom right corner.
  EXPECT_EQ(img.Pel(c.spec.width - 1, 0), grey ? (Bgr{0, 0, 0}) : kBlue);
  EXPECT_EQ(img.PelFromTop(5, 5), alpha ? kPaleGray : grey ? (Bgr{0, 0, 0}) : kBlue);
}

// Small images go through the RGBA interface, larger 8-bit ones are decoded
// in bands of strips or rows of tiles (the last band short).
INSTANTIATE_TEST_SUITE_P(
    TiffLayouts, Tiff,
    testing::Values(TiffCase{"rgb_strips", {20, 12, 3, 0}}, TiffCase{"rgba_strips", {20, 12, 4, 0}},
                    TiffCase{"grey_strips", {20, 12, 1, 0}}, TiffCase{"rgba_tiles", {20, 12, 4, 16}},
                    TiffCase{"rgb_strip_bands", {21, 203, 3, 0, 3}}, TiffCase{"rgba_strip_bands", {20, 150, 4, 0, 40}},
                    TiffCase{"premultiplied_strip_bands", {20, 150, 4, 0, 5, EXTRASAMPLE_ASSOCALPHA}},
                    TiffCase{"grey_strip_bands", {20, 99, 1, 0, 1}},
                    TiffCase{"grey_alpha_strip_bands", {20, 99, 2, 0, 7}},
                    TiffCase{"rgb_tile_bands", {40, 100, 3, 16}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- WebP

std::vector<uint8_t> WebpCard(bool alpha, bool lossless, int width = 16, int height = 8) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (y < height / 2)
        rgba.insert(rgba.end(), {255, 0, 0, uint8_t(x >= width / 2 ? 0 : 255)});
      else
        rgba.insert(rgba.end(), {0, 0, 255, 255});
    }
  uint8_t* out = nullptr;
  size_t size;
  if (alpha) {
    size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out)
                    : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 95, &out);
  } else {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    size = lossless ? WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &out)
                    : WebPEncodeRGB(rgb.data(), width, height, width * 3, 95, &out);
  }
  // The encoder allocates the output buffer, so the bytes are copied out before WebPFree releases
  // it.
  std::vector<uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// Allows 12 levels per channel, since lossy coding does not give back exact colours.
bool Near(const Bgr& a, const Bgr& b) {
  return std::abs(a.b - b.b) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.r - b.r) <= 12;
}

TEST(Webp, LossyAndLosslessWithAndWithoutAlpha) {
  TempDir dir;
  for (bool alpha : {false, true})
    for (bool lossless : {false, true}) {
      Loaded img = Load(dir.Write("a.webp", WebpCard(alpha, lossless)));
      ASSERT_TRUE(img.header) << alpha << lossless;
      EXPECT_EQ(img.formatInfo.fccIOProc, mmioFOURCC('W', 'E', 'B', 'P'));
      EXPECT_EQ(img.Width(), 16u);
      EXPECT_EQ(img.Height(), 8u);
      // 16 pels of 3 bytes make 48, already a multiple of 4, so the rows carry no padding.
      EXPECT_EQ(img.results, std::vector<LONG>(8, 48));
      // The sampled pels keep clear of the colour edges at row 4 and column 8, where lossy coding
      // blends neighbours.
      EXPECT_PRED2(Near, img.PelFromTop(2, 1), kRed);
      EXPECT_PRED2(Near, img.Pel(2, 1), kBlue);
      EXPECT_PRED2(Near, img.PelFromTop(13, 1), alpha ? kPaleGray : kRed);
    }
}

// ---- damaged files of each of these formats

TEST(DamagedFiles, TruncatedGifTiffWebpKeepTheirSize) {
  TempDir dir;
  GifSpec g;
  g.width = g.screenWidth = 300;
  g.height = g.screenHeight = 200;
  WriteGif(dir.Path("full.gif"), g);
  TiffSpec t;
  t.width = 20;
  t.height = 12;
  WriteTiff(dir.Path("full.tif"), t);
  std::ofstream(dir.Path("full.webp"), std::ios::binary) << std::string([] {
    auto b = WebpCard(false, false, 400, 300);
    return std::string(b.begin(), b.end());
  }());

  // A cut TIFF may have lost its directory, and with it everything: its
  // strip data is garbled in place instead.
  struct Case {
    const char* name;
    uint32_t width, height;
    bool garble;
  };
  for (const Case& c : {Case{"full.gif", 300, 200, false}, Case{"full.tif", 20, 12, true},
                        Case{"full.webp", 400, 300, false}}) {
    auto bytes = ReadAll(dir.Path(c.name));
    if (c.garble) {
      // Bytes 4 to 7 of the TIFF header hold the directory's offset, read here as little-endian.
      uint32_t directory = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
      size_t end = directory > 8 ? directory : bytes.size();
      // Spares the 8-byte header and the first third of the data, and stops at the directory, so
      // the tags stay readable. With the directory at 98, bytes 38 to 97 are overwritten.
      for (size_t i = 8 + (end - 8) / 3; i < end; ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    } else {
      // Keeps the first two thirds, which include the headers that state the size.
      bytes.resize(bytes.size() * 2 / 3);
    }
    Loaded img = Load(dir.Write(std::string("cut-") + c.name, bytes));
    ASSERT_TRUE(img.header) << c.name;
    EXPECT_EQ(img.Width(), c.width) << c.name;
    EXPECT_EQ(img.Height(), c.height) << c.name;
    EXPECT_EQ(img.rows.size(), c.height) << c.name;
  }
}

// Both files must still be recognised as their format, yet give no handle.
TEST(ForgedSizes, GifAndTiffClaimingFarMoreThanTheirFileAreRefused) {
  TempDir dir;
  WriteGif(dir.Path("a.gif"), GifSpec{});
  auto gif = ReadAll(dir.Path("a.gif"));
  // The screen's width and height follow the 6-byte signature as little-endian 16-bit values;
  // 60000 is stored as 0x60, 0xEA. The frame keeps its 8 by 6 pels.
  for (size_t at : {6u, 8u}) {  // the logical screen
    gif[at] = 60000 & 0xFF;
    gif[at + 1] = 60000 >> 8;
  }
  Loaded g = Load(dir.Write("forged.gif", gif));
  EXPECT_TRUE(g.identified);
  EXPECT_EQ(g.handle, 0u);

  TIFF* tif = TIFFOpen(dir.Path("forged.tif").c_str(), "w");
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 60000);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 60000);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  // A single strip claims all 60000 rows, about 10.8 billion bytes of pels, while only one row of
  // 180000 zero bytes is written.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 60000);
  std::vector<uint8_t> row(60000 * 3, 0);
  TIFFWriteScanline(tif, row.data(), 0, 0);
  TIFFClose(tif);
  Loaded t = Load(dir.Path("forged.tif"));
  EXPECT_TRUE(t.identified);
  EXPECT_EQ(t.handle, 0u);
}

// The starting files pick the more involved paths: an interlaced GIF with transparency, a tiled
// RGBA TIFF, and WebP with alpha in both codings.
TEST(DamagedFiles, GifTiffWebpNeverCrash) {
  TempDir dir;
  GifSpec g;
  g.interlaced = true;
  g.height = g.screenHeight = 11;
  g.transparent = 2;
  WriteGif(dir.Path("a.gif"), g);
  ExpectSurvivesDamage(ReadAll(dir.Path("a.gif")), "d.gif");
  WriteTiff(dir.Path("a.tif"), TiffSpec{20, 12, 4, 16});
  ExpectSurvivesDamage(ReadAll(dir.Path("a.tif")), "d.tif");
  ExpectSurvivesDamage(WebpCard(true, false), "d.webp");
  ExpectSurvivesDamage(WebpCard(true, true), "d.webp");
}

}  // namespace
}  // namespace mmio_test
