// Colour management through the public calls: files of known patches with
// embedded profiles or colour tags, each loaded beside a twin without any
// colour information, the converted pels held against what Little CMS's own
// calculator gives for the twin's.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "colour_profiles.h"
#include "mmio/display_profile.h"
#include "mmio_fixture.h"

namespace mmio_test {
namespace {

using test_colour::Transicc;

// A multiple of the 8-pel JPEG block and of the 16-pel unit that halved chroma uses, so a flat
// patch fills whole blocks and its colour does not mix with its neighbour's.
constexpr uint32_t kPatch = 16;  // side of one patch
// A saturated primary (clipped on the way into a smaller space), softer
// colours that move between spaces, white, black and grey.
const std::vector<std::vector<int>> kPatches = {{255, 0, 0},   {200, 60, 60},  {60, 180, 80},  {70, 90, 200},
                                                {255, 255, 255}, {0, 0, 0},    {128, 128, 128}, {200, 120, 40}};
// Eight patches of 16 pels make 128. InkRow runs over the same width, so kInks needs as many
// entries as kPatches; a shorter table would be read past its end.
const uint32_t kWidth = kPatch * static_cast<uint32_t>(kPatches.size());

// The row number is ignored, so every row is the same and a check may read any y. x / kPatch picks
// the patch: x = 40 gives patch 2, {60, 180, 80}. The buffer must hold kWidth * 3 bytes.
void PatchRow(uint32_t, uint8_t* rgb) {
  for (uint32_t x = 0; x < kWidth; ++x)
    for (int c = 0; c < 3; ++c) rgb[3 * x + c] = static_cast<uint8_t>(kPatches[x / kPatch][c]);
}

// CMYK patches: each ink alone, all four, two mixes and none.
const std::vector<std::vector<int>> kInks = {{255, 0, 0, 0},  {0, 255, 0, 0},   {0, 0, 255, 0}, {0, 0, 0, 255},
                                             {0, 0, 0, 0},    {128, 64, 0, 32}, {20, 200, 180, 0},
                                             {255, 255, 255, 255}};

// The CMYK counterpart of PatchRow, with four bytes to the pel; 0 is no ink and 255 is full ink.
void InkRow(uint32_t, uint8_t* cmyk) {
  for (uint32_t x = 0; x < kWidth; ++x)
    for (int c = 0; c < 4; ++c) cmyk[4 * x + c] = static_cast<uint8_t>(kInks[x / kPatch][c]);
}

// An EXIF block with a ColorSpace tag and an interoperability index, and an
// orientation tag when one is given.
std::vector<uint8_t> ExifBlock(unsigned colourSpace, const char* interop, unsigned orientation = 0) {
  using test_bytes::PutBig32;
  // Six bytes of Exif marker come before the TIFF header, whose "MM" makes every number
  // big-endian. Offsets inside the block count from that "MM", so they are 6 less than the
  // position in this vector.
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
  auto u16 = [&](unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  };
  // Writes only the first 8 bytes of a 12-byte directory entry; the caller must append exactly
  // four bytes of value, or all later offsets are wrong. A 16-bit value sits in the first half of
  // that field, hence the u16(0) after it.
  auto entry = [&](unsigned tag, unsigned type, uint32_t count) {
    u16(tag);
    u16(type);
    PutBig32(b, count);
  };
  const uint32_t ifd0Entries = orientation ? 2 : 1;
  // Header 8, entry count 2, 12 per entry, and 4 for the offset of the next directory: 26 with one
  // entry, 38 with an orientation. The next directory, with its two entries, then puts the
  // interoperability one at 56 or 68.
  const uint32_t exifAt = 8 + 2 + 12 * ifd0Entries + 4;
  const uint32_t interopAt = exifAt + 2 + 24 + 4;
  PutBig32(b, 8);
  u16(ifd0Entries);
  // The orientation goes first because TIFF wants the entries of a directory in ascending order of
  // tag. The commas keep all three writes under the one condition.
  if (orientation) entry(0x0112, 3, 1), u16(orientation), u16(0);
  entry(0x8769, 4, 1), PutBig32(b, exifAt);
  PutBig32(b, 0);
  u16(2);
  // ColorSpace is 1 for sRGB and 0xFFFF for uncalibrated; in the latter case the interoperability
  // index "R03" is what names Adobe RGB.
  entry(0xA001, 3, 1), u16(colourSpace), u16(0);
  entry(0xA005, 4, 1), PutBig32(b, interopAt);
  PutBig32(b, 0);
  u16(1);
  entry(0x0001, 2, 4);
  // Four characters fit in the value field itself. The fourth is the terminating zero, so interop
  // must be a string of three characters, such as "R98".
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(interop[i]));
  PutBig32(b, 0);
  return b;
}

// A WebP of RGBA rows, with an ICCP chunk when a profile is given.
std::vector<uint8_t> WebpFile(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, bool lossy,
                              const std::vector<uint8_t>& icc) {
  uint8_t* encoded = nullptr;
  const int w = static_cast<int>(width), h = static_cast<int>(height), stride = w * 4;
  size_t size = lossy ? WebPEncodeRGBA(rgba.data(), w, h, stride, 95, &encoded)
                      : WebPEncodeLosslessRGBA(rgba.data(), w, h, stride, &encoded);
  // The encoder's buffer belongs to libwebp and goes back through WebPFree, so the bytes are
  // copied out first.
  std::vector<uint8_t> plain(encoded, encoded + size);
  WebPFree(encoded);
  if (icc.empty()) return plain;
  WebPMux* mux = WebPMuxNew();
  WebPData image{plain.data(), plain.size()}, profile{icc.data(), icc.size()};
  // The last argument, 1, makes the muxer keep its own copy of the data, here and for the profile
  // below.
  WebPMuxSetImage(mux, &image, 1);
  WebPMuxSetChunk(mux, "ICCP", &profile, 1);
  WebPData assembled;
  WebPMuxAssemble(mux, &assembled);
  // The assembled file is copied before WebPDataClear frees it.
  std::vector<uint8_t> tagged(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return tagged;
}

// Patch rows, RGB or their grey (the red samples); rows of strips 4 high.
void WriteTiff(const std::string& path, uint32_t height, bool grey, const std::vector<uint8_t>& icc) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // A failed assertion returns from this function only; the calling test goes on and fails again
  // when it loads the file.
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, grey ? 1 : 3);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
  // The count is cast because libtiff takes it as a 32-bit variable argument, where no conversion
  // would happen by itself. An empty profile writes no tag, which is how the plain twin is made.
  if (!icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
  std::vector<uint8_t> row(kWidth * 3);
  PatchRow(0, row.data());
  // Packs the red samples to the front of the same buffer. Sample x is read from 3 * x, never
  // behind the place being written, so going upwards overwrites nothing still needed.
  if (grey)
    for (uint32_t x = 0; x < kWidth; ++x) row[x] = row[3 * x];
  for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
  TIFFClose(tif);
}

// The files a case makes: the one under test and its twin without colour
// information, with the same pels.
struct Pair {
  // Paths of the two files, not their contents.
  std::string tagged, plain;
};

// Each test starts with sRGB as the display space, writes files into dir_, loads them and
// compares. The expected values come from the decoded twin and not from kPatches, so that losses
// of the codec, which both files share, do not count as errors of the colour conversion.
class Colour : public testing::Test {
 protected:
  void SetUp() override {
    // The environment variable and the screen profile are shared by the whole process. Either one
    // left over from elsewhere would change the space that pels are converted to.
    unsetenv("PICMOOR_DISPLAY_PROFILE");
    mmio::SetScreenProfile({});
    // Kept as a file because Transicc is given profiles by path; the tests read its bytes back to
    // embed them.
    p3_ = dir_.Write("p3.icc", test_colour::DisplayP3Profile());
  }
  // Runs after a failed assertion too, so a test that stops halfway does not leave its screen
  // profile to the next one.
  void TearDown() override {
    unsetenv("PICMOOR_DISPLAY_PROFILE");
    mmio::SetScreenProfile({});
  }

  // Both files are compressed from the same rows with the same options, apart from the profile and
  // the EXIF block. Since the twin loses its EXIF, an orientation would turn only the tagged file;
  // a test of a rotated image has to write its own pair. The same name used again overwrites the
  // earlier files.
  Pair Jpeg(const std::string& name, test_bytes::JpegOptions options) {
    options.quality = 100;
    Pair pair{dir_.Path(name + ".jpg"), dir_.Path(name + "-plain.jpg")};
    test_bytes::WriteJpeg(pair.tagged, kWidth, kPatch, options, PatchRow);
    options.icc.clear();
    options.exif.clear();
    test_bytes::WriteJpeg(pair.plain, kWidth, kPatch, options, PatchRow);
    return pair;
  }

  // The twin loses all four sources of colour information and keeps pel format, palette, filters
  // and rows, so the two decode to the same samples before any conversion.
  Pair Png(const std::string& name, test_bytes::PngSpec spec) {
    Pair pair{dir_.Path(name + ".png"), dir_.Path(name + "-plain.png")};
    test_bytes::WritePng(pair.tagged, spec);
    spec.icc.clear();
    spec.srgb = false;
    spec.gamma = 0;
    spec.chromaticities.clear();
    test_bytes::WritePng(pair.plain, spec);
    return pair;
  }

  static test_bytes::PngSpec RgbPatches() {
    test_bytes::PngSpec s;
    s.width = kWidth;
    s.height = kPatch;
    std::vector<uint8_t> row(kWidth * 3);
    PatchRow(0, row.data());
    s.rows.assign(kPatch, row);
    return s;
  }

  // The overloads lead into one another: this one loads the pair, the next picks the patch
  // centres, the last compares. "*sRGB" is the name Little CMS's tools use for their built-in sRGB
  // profile.
  void ExpectConverted(const Pair& pair, const std::string& profile, const std::string& display = "*sRGB") {
    ExpectConverted(Load(pair.tagged), Load(pair.plain), profile, display);
  }
  // Each patch of the tagged image within 2 levels of transicc's value for
  // the same patch of the plain one, from `profile` to `display`.
  static void ExpectConverted(const Loaded& tagged, const Loaded& plain, const std::string& profile,
                              const std::string& display) {
    // Row 8 of the 16 and the middle of each patch, as far as possible from edges where lossy
    // coding would blur colours together.
    ExpectConverted(tagged, plain, profile, display, PatchCentres(kPatch / 2), false);
  }
  // The pels at `at` (x, y from the top); grey: the plain image's are grey
  // and go into transicc as one sample.
  static void ExpectConverted(const Loaded& tagged, const Loaded& plain, const std::string& profile,
                              const std::string& display, const std::vector<std::pair<uint32_t, uint32_t>>& at,
                              bool grey) {
    // These assertions leave only this helper, not the test that called it. They come first
    // because everything below reads pels from both images.
    ASSERT_TRUE(tagged.header && plain.header);
    ASSERT_EQ(tagged.Width(), plain.Width());
    std::vector<std::vector<int>> inputs;
    for (auto [x, y] : at) {
      // The input is the pel as the plain file really decoded, so with a JPEG whose red comes out
      // as 254, transicc is asked about 254 and not 255.
      Bgr p = plain.PelFromTop(x, y);
      inputs.push_back(grey ? std::vector<int>{p.r} : std::vector<int>{p.r, p.g, p.b});
    }
    // All inputs go in one call, and the answers are matched to them by index; the size check
    // keeps the loop from reading past a short answer.
    auto expected = Transicc(profile, display, inputs);
    ASSERT_EQ(expected.size(), inputs.size()) << "transicc failed";
    for (size_t i = 0; i < at.size(); ++i) {
      Bgr got = tagged.PelFromTop(at[i].first, at[i].second);
      SCOPED_TRACE("at " + std::to_string(at[i].first) + ", " + std::to_string(at[i].second) + ": " +
                   std::to_string(inputs[i][0]));
      // Two levels leave room for rounding, since the loader and transicc may round at different
      // steps.
      EXPECT_NEAR(got.r, expected[i][0], 2);
      EXPECT_NEAR(got.g, expected[i][1], 2);
      EXPECT_NEAR(got.b, expected[i][2], 2);
    }
  }
  // The middle of each patch on row y.
  static std::vector<std::pair<uint32_t, uint32_t>> PatchCentres(uint32_t y) {
    // Gives x = 8, 24 and so on up to 120, in the order of kPatches.
    std::vector<std::pair<uint32_t, uint32_t>> at;
    for (uint32_t i = 0; i < kPatches.size(); ++i) at.push_back({i * kPatch + kPatch / 2, y});
    return at;
  }

  // Every row of the tagged file as the plain file gives it.
  void ExpectUnchanged(const Pair& pair) {
    // No tolerance here: a file that needs no conversion must skip it altogether, as even a
    // transform from sRGB to sRGB could shift a level by rounding.
    Loaded tagged = Load(pair.tagged), plain = Load(pair.plain);
    ASSERT_TRUE(tagged.header && plain.header);
    EXPECT_EQ(tagged.rows, plain.rows);
    EXPECT_EQ(tagged.results, plain.results);
  }

  TempDir dir_;
  std::string p3_;
};

TEST_F(Colour, JpegProfilesAndExifAdobeRgbAreConverted) {
  test_bytes::JpegOptions p3, adobe, exif;
  p3.icc = test_bytes::ReadFile(p3_);
  adobe.icc = test_bytes::ReadFile(test_colour::kAdobeRgbFile);
  // No profile is embedded in this one; the two EXIF tags alone have to select Adobe RGB, which is
  // then checked against the profile file.
  exif.exif = ExifBlock(0xFFFF, "R03");
  {
    SCOPED_TRACE("Display P3");
    ExpectConverted(Jpeg("p3", p3), p3_);
  }
  {
    SCOPED_TRACE("Adobe RGB profile");
    ExpectConverted(Jpeg("adobe", adobe), test_colour::kAdobeRgbFile);
  }
  {
    SCOPED_TRACE("EXIF Adobe RGB");
    ExpectConverted(Jpeg("exif", exif), test_colour::kAdobeRgbFile);
  }
}

TEST_F(Colour, RotatedJpegIsConvertedOnItsWayIntoPlace) {
  // Orientation 6 moves rows through scratch, in batches converted while
  // the next decode: every batch must come out converted once. Each band of
  // rows has its patches in another order.
  constexpr uint32_t kBands = 5;
  // Each band starts one patch further on. At y = 20 and x = 40 the index is 2 + 1 = 3, {70, 90,
  // 200}. Rows put in the wrong place would thus show as wrong colours, which the identical rows
  // of PatchRow could not reveal.
  auto shifted = [](uint32_t y, uint8_t* rgb) {
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[3 * x + c] = static_cast<uint8_t>(kPatches[(x / kPatch + y / kPatch) % kPatches.size()][c]);
  };
  test_bytes::JpegOptions options;
  options.quality = 100;
  options.icc = test_bytes::ReadFile(p3_);
  options.exif = ExifBlock(0xFFFF, "R98", 6);
  const std::string tagged = dir_.Path("turned.jpg"), plain = dir_.Path("turned-plain.jpg");
  test_bytes::WriteJpeg(tagged, kWidth, kBands * kPatch, options, shifted);
  // Only the profile goes. The twin keeps its EXIF block, so it is turned as well and the two can
  // be compared position by position.
  options.icc.clear();
  test_bytes::WriteJpeg(plain, kWidth, kBands * kPatch, options, shifted);
  Loaded t = Load(tagged), p = Load(plain);
  ASSERT_TRUE(t.header && p.header);
  // The file is 128 wide and 80 high, so once turned it must be 80 wide and 128 high.
  ASSERT_EQ(t.Width(), kBands * kPatch) << "not turned";
  ASSERT_EQ(t.Height(), kWidth);
  std::vector<std::pair<uint32_t, uint32_t>> at;  // each band is a column of patches now
  // Only the x of each centre is used, and it becomes the y in the turned image. Five columns of
  // eight patches give 40 points, which cover every patch whichever way the bands run.
  for (uint32_t band = 0; band < kBands; ++band)
    for (auto [x, y] : PatchCentres(0)) at.push_back({band * kPatch + kPatch / 2, x});
  ExpectConverted(t, p, p3_, "*sRGB", at, false);
}

TEST_F(Colour, CmykJpegGoesThroughItsProfile) {
  const std::string cmyk = dir_.Write("cmyk.icc", test_colour::CmykProfile());
  test_bytes::JpegOptions options;
  options.quality = 100;
  options.cmyk = true;
  options.icc = test_bytes::ReadFile(cmyk);
  const std::string path = dir_.Path("cmyk.jpg");
  test_bytes::WriteJpeg(path, kWidth, kPatch, options, InkRow);
  Loaded img = Load(path);
  ASSERT_TRUE(img.header);
  // There is no twin here: without the profile the load would give RGB pels, not inks. The ink
  // values themselves go into transicc, with quality 100 keeping the stored ones close to them.
  auto expected = Transicc(cmyk, "*sRGB", kInks);
  ASSERT_EQ(expected.size(), kInks.size()) << "transicc failed";
  for (size_t i = 0; i < kInks.size(); ++i) {
    Bgr got = img.PelFromTop(static_cast<uint32_t>(i * kPatch + kPatch / 2), kPatch / 2);
    EXPECT_NEAR(got.r, expected[i][0], 2) << i;
    EXPECT_NEAR(got.g, expected[i][1], 2) << i;
    EXPECT_NEAR(got.b, expected[i][2], 2) << i;
  }
}

TEST_F(Colour, PngProfilesAndTagsAreConverted) {
  {
    SCOPED_TRACE("iCCP Display P3");
    test_bytes::PngSpec s = RgbPatches();
    s.icc = test_bytes::ReadFile(p3_);
    ExpectConverted(Png("p3", s), p3_);
  }
  {
    SCOPED_TRACE("iCCP Display P3 on RGBA, each row told apart from the one above");
    test_bytes::PngSpec s = RgbPatches();
    s.colorType = PNG_COLOR_TYPE_RGBA;
    // Alpha is 255 throughout, so no background shows through and the expected colours are the
    // same as for RGB.
    for (auto& row : s.rows) {
      std::vector<uint8_t> rgba;
      for (size_t i = 0; i < row.size(); i += 3) rgba.insert(rgba.end(), {row[i], row[i + 1], row[i + 2], 255});
      row = rgba;
    }
    // With this filter a row is stored as its difference from the row above. The decoder needs
    // that row as it was before conversion; using a converted one as the reference would carry the
    // change into every row below.
    s.filters = PNG_FILTER_UP;
    s.icc = test_bytes::ReadFile(p3_);
    ExpectConverted(Png("p3-rgba", s), p3_);
  }
  {
    SCOPED_TRACE("cHRM of Adobe RGB with gAMA 1/2.2");
    test_bytes::PngSpec s = RgbPatches();
    s.gamma = 1 / 2.2;
    // In the order white, red, green, blue, as x and y pairs. The green at 0.21, 0.71 is what sets
    // Adobe RGB apart from sRGB, whose green is at 0.30, 0.60.
    s.chromaticities = {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
    ExpectConverted(Png("chrm", s), test_colour::kAdobeRgbFile);
  }
  {
    SCOPED_TRACE("greyscale with gAMA 1.0");
    test_bytes::PngSpec s;
    s.width = kWidth;
    s.height = kPatch;
    s.colorType = PNG_COLOR_TYPE_GRAY;
    std::vector<uint8_t> row(kWidth);
    // A ramp from 0 at the left to 255 at x = 127; x = 64 gives 64 * 255 / 127 = 128.
    for (uint32_t x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>(x * 255 / (kWidth - 1));
    s.rows.assign(kPatch, row);
    s.gamma = 1.0;
    Pair pair = Png("linear", s);
    Loaded tagged = Load(pair.tagged);
    ASSERT_TRUE(tagged.header);
    const std::string linear = dir_.Write("linear.icc", test_colour::GreyProfile(1.0));
    std::vector<std::vector<int>> inputs;
    // Every ninth pel, 15 in all from x = 0 to 126. PNG is lossless, so the written samples serve
    // as input and no twin has to be loaded. Sample i is found again at x = i * 9 below.
    for (uint32_t x = 0; x < kWidth; x += 9) inputs.push_back({row[x]});
    auto expected = Transicc(linear, "*sRGB", inputs);
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      Bgr got = tagged.PelFromTop(static_cast<uint32_t>(i * 9), 0);
      EXPECT_NEAR(got.r, expected[i][0], 2) << inputs[i][0];
      EXPECT_NEAR(got.g, expected[i][1], 2) << inputs[i][0];
      EXPECT_NEAR(got.b, expected[i][2], 2) << inputs[i][0];
      // Black and white stay where they are under any gamma, so the ends prove nothing. Between
      // them linear light must come out lighter: 128 becomes about 188 in sRGB.
      if (inputs[i][0] > 10 && inputs[i][0] < 245) {
        EXPECT_GT(got.r, inputs[i][0]) << "linear light shows lighter";
      }
    }
  }
}

TEST_F(Colour, PalettedPngHasItsTableConverted) {
  test_bytes::PngSpec s;
  s.width = kWidth;
  s.height = kPatch;
  s.colorType = PNG_COLOR_TYPE_PALETTE;
  for (const auto& p : kPatches)
    s.palette.push_back(png_color{uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])});
  std::vector<uint8_t> row(kWidth);
  for (uint32_t x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>(x / kPatch);
  s.rows.assign(kPatch, row);
  s.icc = test_bytes::ReadFile(p3_);
  Pair pair = Png("indexed", s);
  Loaded tagged = Load(pair.tagged), plain = Load(pair.plain);
  ASSERT_TRUE(tagged.header);
  EXPECT_EQ(tagged.Bits(), 8);
  // The conversion belongs in the colour table alone; had the indices been treated as colours, the
  // rows would differ.
  EXPECT_EQ(tagged.rows, plain.rows) << "indices stay";
  auto expected = Transicc(p3_, "*sRGB", kPatches);
  ASSERT_EQ(expected.size(), kPatches.size());
  for (unsigned i = 0; i < kPatches.size(); ++i) {
    Bgr e = tagged.PaletteEntry(i);
    EXPECT_NEAR(e.r, expected[i][0], 2) << i;
    EXPECT_NEAR(e.g, expected[i][1], 2) << i;
    EXPECT_NEAR(e.b, expected[i][2], 2) << i;
  }
}

TEST_F(Colour, WebpAndTiffProfilesAreConverted) {
  const std::vector<uint8_t> p3 = test_bytes::ReadFile(p3_);
  // Short files go through libtiff's RGBA interface; tall ones of plain
  // samples are decoded in bands on helper threads.
  const std::string linear = dir_.Write("linear.icc", test_colour::GreyProfile(1.0));
  // The profile in each case is both embedded in the file and handed to transicc as the source
  // space.
  const struct {
    const char* name;
    uint32_t height;
    bool grey;
    std::string profile;
  } tiffs[] = {{"TIFF through RGBA", kPatch, false, p3_},
               {"TIFF in bands", 4 * kPatch, false, p3_},
               {"grey TIFF in bands", 4 * kPatch, true, linear}};
  for (const auto& c : tiffs) {
    SCOPED_TRACE(c.name);
    Pair pair{dir_.Path("tagged.tif"), dir_.Path("plain.tif")};
    WriteTiff(pair.tagged, c.height, c.grey, test_bytes::ReadFile(c.profile));
    WriteTiff(pair.plain, c.height, c.grey, {});
    // The last row, 15 or 63, lies in the last band of a tall file, so a conversion that stopped
    // early would show.
    ExpectConverted(Load(pair.tagged), Load(pair.plain), c.profile, "*sRGB", PatchCentres(c.height - 1), c.grey);
  }
  // The patches on top of noise large enough that the decoder takes the
  // file in several blocks, so rows convert while it goes on; half
  // transparent, half opaque.
  constexpr uint32_t kHeight = 1200;
  std::vector<uint8_t> rgba(kWidth * kHeight * 4);
  // A fixed seed, with the pels built once and used for both files, gives the tagged file and its
  // twin the same noise.
  uint32_t seed = 99;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[(y * kWidth + x) * 4];
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525 + 1013904223;
        p[c] = y < kPatch ? static_cast<uint8_t>(kPatches[x / kPatch][c]) : static_cast<uint8_t>(seed >> 24);
      }
      p[3] = 255;
    }
  // The opaque passes must come first: the transparent pel set below is never put back, so it
  // stays for all later passes.
  for (bool alpha : {false, true}) for (bool lossy : {false, true}) {
    SCOPED_TRACE(std::string(lossy ? "lossy" : "lossless") + (alpha ? " WebP with alpha" : " WebP"));
    if (alpha) rgba[3] = 0;  // one transparent pel: the decoder keeps alpha
    const std::vector<uint8_t> tagged = WebpFile(rgba, kWidth, kHeight, lossy, p3);
    ASSERT_GT(tagged.size(), 128u * 1024) << "fits one block";
    Loaded t = Load(dir_.Write("p3.webp", tagged));
    Loaded plain = Load(dir_.Write("plain.webp", WebpFile(rgba, kWidth, kHeight, lossy, {})));
    ASSERT_TRUE(t.header && plain.header);
    // The pel at 0, 0 is the transparent one. It must equal the background exactly, which it would
    // not if the grey had gone through the profile too.
    if (alpha && !lossy) {
      EXPECT_EQ(t.PelFromTop(0, 0), kPaleGray) << "pale grey goes under after the conversion";
    }
    // Patches, and noise from the top, middle and bottom of the image.
    auto at = PatchCentres(kPatch / 2);
    // Rows 17, 600 and 1199, each at x = 3, 20 and so on to 122. None of these points is the
    // transparent pel, whose colour comes from the background in both files and cannot be
    // predicted from the profile.
    for (uint32_t y : {kPatch + 1, kHeight / 2, kHeight - 1})
      for (uint32_t x = 3; x < kWidth; x += 17) at.push_back({x, y});
    ExpectConverted(t, plain, p3_, "*sRGB", at, false);
  }
}

TEST_F(Colour, SrgbFilesStayBitForBit) {
  struct Case {
    const char* name;
    std::function<Pair()> make;
  };
  // The files are made by functions so that each is written inside the loop, under the trace that
  // names its case. The lambdas capture by reference and must not outlive the test.
  const std::vector<Case> cases = {
      {"JPEG with colord's sRGB profile",
       [&] {
         test_bytes::JpegOptions o;
         o.icc = test_bytes::ReadFile(test_colour::kSrgbFile);
         return Jpeg("srgb-colord", o);
       }},
      {"JPEG with the free sRGB profile",
       [&] {
         test_bytes::JpegOptions o;
         o.icc = test_bytes::ReadFile("/usr/share/color/icc/sRGB.icc");
         return Jpeg("srgb-free", o);
       }},
      {"JPEG tagged sRGB in EXIF",
       [&] {
         test_bytes::JpegOptions o;
         o.exif = ExifBlock(1, "R98");
         return Jpeg("srgb-exif", o);
       }},
      {"PNG with the sRGB chunk",
       [&] {
         test_bytes::PngSpec s = RgbPatches();
         s.srgb = true;
         return Png("srgb-chunk", s);
       }},
      {"PNG with gAMA 1/2.2 and sRGB's cHRM",
       [&] {
         test_bytes::PngSpec s = RgbPatches();
         // PNG stores gamma times 100000, so this is 45455, the usual entry for 1/2.2. With sRGB's
         // primaries it has to count as sRGB itself, though its curve is not exactly the sRGB one.
         s.gamma = 0.45455;
         s.chromaticities = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
         return Png("srgb-gama", s);
       }},
      {"PNG with colord's sRGB profile",
       [&] {
         test_bytes::PngSpec s = RgbPatches();
         s.icc = test_bytes::ReadFile(test_colour::kSrgbFile);
         return Png("srgb-iccp", s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectUnchanged(c.make());
  }
}

// Profiles that cannot be used leave the pels as they are, and the load
// goes on. (JPEG carries them: libpng's writer checks its profiles.)
TEST_F(Colour, BrokenProfilesLeaveTheImageUnconverted) {
  const std::vector<uint8_t> good = test_bytes::ReadFile(p3_);
  // The cases below cut the profile at 200 bytes and overwrite entries of its tag table, so it
  // must be at least that long.
  ASSERT_GT(good.size(), 200u);
  // An ICC profile begins with its own size, big-endian. Only that field changes and the data
  // keeps its length. A size of 140 ends after the 128-byte header, the 4-byte tag count and 8
  // bytes of the first 12-byte tag entry.
  auto withSize = [&](uint32_t size) {
    std::vector<uint8_t> p = good;
    p[0] = uint8_t(size >> 24), p[1] = uint8_t(size >> 16), p[2] = uint8_t(size >> 8), p[3] = uint8_t(size);
    return p;
  };
  std::vector<uint8_t> absurdTags = good;
  // Bytes 128 to 131 hold the tag count, which becomes 0xFFFFFFFF; multiplied by 12 in 32 bits it
  // would overflow.
  absurdTags[128] = absurdTags[129] = absurdTags[130] = absurdTags[131] = 0xFF;
  std::vector<uint8_t> tagsOutside = good;
  // The tag table starts at 132, and each entry holds signature, offset and size, 4 bytes apiece.
  // The loop sets the top byte of the offset in the first four entries, at 136, 148, 160 and 172.
  for (size_t at = 132 + 4; at + 4 <= 132 + 12 * 4; at += 12) tagsOutside[at] = 0x7F;  // offsets far past the end
  std::vector<uint8_t> garbage(3000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
  // The last two cases are proper profiles of the wrong colour space, so the check has to go
  // beyond whether a profile can be parsed.
  const struct {
    const char* name;
    std::vector<uint8_t> profile;
  } cases[] = {
      {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
      {"size larger than the data", withSize(static_cast<uint32_t>(good.size()) * 4)},
      {"size smaller than its tags", withSize(140)},
      {"absurd tag count", absurdTags},
      {"tags outside the profile", tagsOutside},
      {"not a profile", garbage},
      {"a CMYK profile for RGB pels", test_colour::CmykProfile()},
      {"Lab", test_bytes::ReadFile("/usr/share/color/icc/LCMSLABI.ICM")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_bytes::JpegOptions o;
    o.icc = c.profile;
    ExpectUnchanged(Jpeg("broken", o));
  }
}

TEST_F(Colour, RgbProfileOnCmykJpegKeepsThePlainFormula) {
  test_bytes::JpegOptions o;
  o.quality = 100;
  o.cmyk = true;
  const std::string tagged = dir_.Path("cmyk-rgb.jpg"), plain = dir_.Path("cmyk-plain.jpg");
  // Written by hand because the Jpeg helper feeds three-byte RGB rows, while a CMYK file needs
  // those of InkRow.
  test_bytes::WriteJpeg(plain, kWidth, kPatch, o, InkRow);
  o.icc = test_bytes::ReadFile(p3_);
  test_bytes::WriteJpeg(tagged, kWidth, kPatch, o, InkRow);
  ExpectUnchanged({tagged, plain});
}

TEST_F(Colour, DisplaySpaceComesFromTheSettingThenTheScreen) {
  test_bytes::JpegOptions none, adobe;
  adobe.icc = test_bytes::ReadFile(test_colour::kAdobeRgbFile);
  const Pair plain = Jpeg("untagged", none);
  const Pair tagged = Jpeg("adobe", adobe);

  // Loaded before any display profile is set. It serves as the transform's input in the checks
  // that follow, so it must not be loaded later.
  const Loaded reference = Load(plain.tagged);  // on sRGB: as stored

  mmio::SetScreenProfile(test_bytes::ReadFile(p3_));
  {
    SCOPED_TRACE("untagged on a P3 screen");
    // The direction is the reverse of the other tests: the file counts as sRGB and the screen's
    // profile is the destination.
    ExpectConverted(Load(plain.tagged), reference, "*sRGB", p3_);
  }
  setenv("PICMOOR_DISPLAY_PROFILE", test_colour::kAdobeRgbFile, 1);
  {
    SCOPED_TRACE("the setting wins over the screen");
    ExpectConverted(Load(plain.tagged), reference, "*sRGB", test_colour::kAdobeRgbFile);
  }
  {
    SCOPED_TRACE("a file in the display's own space stays");
    // Both JPEGs were compressed from the same rows, so their stored pels agree. With source and
    // display the same space nothing is converted, and the rows must equal those of the untagged
    // file.
    EXPECT_EQ(Load(tagged.tagged).rows, reference.rows);
  }
  setenv("PICMOOR_DISPLAY_PROFILE", dir_.Path("missing.icc").c_str(), 1);
  {
    SCOPED_TRACE("a setting naming no profile leaves the screen's");
    // The P3 screen profile set above is still in force and takes over once the setting's file
    // cannot be read.
    ExpectConverted(Load(plain.tagged), reference, "*sRGB", p3_);
  }
  unsetenv("PICMOOR_DISPLAY_PROFILE");
  mmio::SetScreenProfile({});
  {
    SCOPED_TRACE("sRGB again");
    // After both are cleared, the next load must go back to sRGB, so no transform for an earlier
    // display may linger.
    EXPECT_EQ(Load(plain.tagged).rows, reference.rows);
    ExpectConverted(tagged, test_colour::kAdobeRgbFile);
  }
}

// A 24-bit or 8-bit bitmap of the patches, by hand.
std::vector<uint8_t> Bitmap(bool paletted) {
  using test_bytes::Put16;
  using test_bytes::Put32;
  // Rows are padded to a multiple of 4 bytes: 128 * 3 = 384 for 24 bits and 128 for 8 bits, both
  // already multiples.
  const uint32_t bits = paletted ? 8 : 24, stride = (kWidth * bits / 8 + 3) / 4 * 4;
  const uint32_t table = paletted ? 4 * static_cast<uint32_t>(kPatches.size()) : 0;
  std::vector<uint8_t> b = {'B', 'M'};
  // File size, a reserved field, then the offset of the pels: 54 without a table, 86 with its 32
  // bytes. The 24-bit file comes to 54 + 384 * 16 = 6198 bytes.
  Put32(b, 14 + 40 + table + stride * kPatch), Put32(b, 0), Put32(b, 14 + 40 + table);
  Put32(b, 40), Put32(b, kWidth), Put32(b, kPatch), Put16(b, 1), Put16(b, bits);
  Put32(b, 0), Put32(b, stride * kPatch), Put32(b, 0), Put32(b, 0);
  // The count of colours used has to be given, since 0 would mean a full table of 256 entries and
  // the pels would be looked for in the wrong place.
  Put32(b, paletted ? static_cast<uint32_t>(kPatches.size()) : 0), Put32(b, 0);
  if (paletted)
    for (const auto& p : kPatches) b.insert(b.end(), {uint8_t(p[2]), uint8_t(p[1]), uint8_t(p[0]), 0});
  // A positive height means rows from the bottom up, but as all rows are alike the order makes no
  // difference.
  for (uint32_t y = 0; y < kPatch; ++y) {
    std::vector<uint8_t> row(stride);
    for (uint32_t x = 0; x < kWidth; ++x) {
      const auto& p = kPatches[x / kPatch];
      if (paletted) {
        row[x] = static_cast<uint8_t>(x / kPatch);
      } else {
        row[3 * x] = uint8_t(p[2]), row[3 * x + 1] = uint8_t(p[1]), row[3 * x + 2] = uint8_t(p[0]);
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

TEST_F(Colour, PicturesThatSayNothingAreSrgbOnAnotherScreen) {
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(kWidth) + "' height='" +
                    std::to_string(kPatch) + "'>";
  for (size_t i = 0; i < kPatches.size(); ++i)
    svg += "<rect x='" + std::to_string(i * kPatch) + "' width='" + std::to_string(kPatch) + "' height='" +
           std::to_string(kPatch) + "' fill='rgb(" + std::to_string(kPatches[i][0]) + "," +
           std::to_string(kPatches[i][1]) + "," + std::to_string(kPatches[i][2]) + ")'/>";
  svg += "</svg>";
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"bgr.bmp", Bitmap(false)}, {"indexed.bmp", Bitmap(true)}, {"drawing.svg", {svg.begin(), svg.end()}}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = dir_.Write(name, bytes);
    // The same file is loaded twice, first for sRGB and then for the P3 screen, so it is its own
    // twin.
    const Loaded reference = Load(path);
    mmio::SetScreenProfile(test_bytes::ReadFile(p3_));
    ExpectConverted(Load(path), reference, "*sRGB", p3_);
    // Reset within the loop, as the next file's reference must again be loaded for sRGB; otherwise
    // it would already be converted.
    mmio::SetScreenProfile({});
  }
}

TEST_F(Colour, DamagedFilesWithProfilesLoadOrAreRefused) {
  test_bytes::JpegOptions o;
  o.icc = test_bytes::ReadFile(p3_);
  // The tagged files are used, so the bytes open to damage include those of the embedded profile.
  ExpectSurvivesDamage(test_bytes::ReadFile(Jpeg("damaged", o).tagged), "damaged.jpg");
  test_bytes::PngSpec s = RgbPatches();
  s.icc = o.icc;
  ExpectSurvivesDamage(test_bytes::ReadFile(Png("damaged", s).tagged), "damaged.png");
}

}  // namespace
}  // namespace mmio_test
