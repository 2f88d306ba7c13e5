// JPEG files made with libjpeg's compressor: colour spaces, progressive
// scans, EXIF orientation and damaged data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <jpeglib.h>

#include "doscalls/large_blocks.h"
#include "mmio_fixture.h"

namespace mmio_test {
namespace {

// Checks the JPEG reader by generating pictures in memory, loading them from a temporary directory
// and comparing the pels that come out. A JpegSpec describes the picture, MakeJpeg compresses it,
// ExifBlock supplies the orientation tag on request, and Load opens the written file. The colour,
// orientation and damage tests look at a few pels through Near, because JPEG is lossy. The restart
// and progressive tests instead demand rows byte for byte equal to WholeDecode, so there a
// difference of one in a sample fails.
struct JpegSpec {
  uint32_t width = 32;
  uint32_t height = 16;
  J_COLOR_SPACE space = JCS_RGB;  // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK (samples as given)
  bool progressive = false;
  bool adobe = true;              // CMYK only: write the Adobe marker
  unsigned orientation = 0;       // EXIF tag; 0: no EXIF block
  bool bigEndianExif = true;
  // Samples of pel (x, y from the top): 3 (RGB), 1 or 4 values.
  std::function<std::vector<uint8_t>(uint32_t, uint32_t)> pel;
  unsigned restartMcus = 0;  // a restart marker after every so many MCUs; 0: none
  bool subsampled = true;    // chroma at half size both ways; false: full size
};

// Payload of the EXIF marker: the six-byte signature, then a TIFF header and one directory, 44
// bytes together. Numbers wider than a byte go through u16 and u32, so that the whole block
// follows one byte order.
std::vector<uint8_t> ExifBlock(unsigned orientation, bool bigEndian) {
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&](unsigned v) {
    if (bigEndian) {
      b.push_back(uint8_t(v >> 8));
      b.push_back(uint8_t(v));
    } else {
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(v >> 8));
    }
  };
  auto u32 = [&](uint32_t v) {
    if (bigEndian) {
      // The order of the halves matters as much as that of the bytes: 8 becomes 00 00 00 08 here
      // and 08 00 00 00 in the other branch.
      u16(v >> 16);
      u16(v & 0xFFFF);
    } else {
      u16(v & 0xFFFF);
      u16(v >> 16);
    }
  };
  uint8_t order = bigEndian ? 'M' : 'I';
  b.push_back(order);
  b.push_back(order);
  u16(42);
  // Offset of the directory, counted from the byte order mark and not from the signature: 2 + 2 +
  // 4 bytes.
  u32(8);
  u16(2);  // two entries: another tag first, then the orientation
  u16(0x010F);
  u16(2);
  u32(4);
  u32(0);
  u16(0x0112);
  u16(3);
  u32(1);
  // A 16-bit value sits at the front of its four-byte field whatever the byte order, with the
  // padding behind it. Orientation 6 is 00 06 00 00 big-endian and 06 00 00 00 little-endian;
  // writing it with u32 would break the first.
  u16(orientation);
  u16(0);
  // No further directory.
  u32(0);
  return b;
}

// Needs a non-zero size and a `pel` that is set and returns exactly as many samples as the colour
// space has components; a shorter answer would let the library read past the row. A fatal library
// error ends the process, since the standard error manager exits.
std::vector<uint8_t> MakeJpeg(const JpegSpec& s) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // Starting from null and zero makes the library allocate the buffer and enlarge it as needed; it
  // then belongs to this function.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = s.width;
  cinfo.image_height = s.height;
  cinfo.input_components = s.space == JCS_GRAYSCALE ? 1 : s.space == JCS_CMYK ? 4 : 3;
  cinfo.in_color_space = s.space;
  // Reads the input colour space, so that must be set before, and resets the other parameters, so
  // the quality, marker, progression, restart and sampling settings must come after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (s.space == JCS_CMYK) cinfo.write_Adobe_marker = s.adobe;
  if (s.progressive) jpeg_simple_progression(&cinfo);
  cinfo.restart_interval = s.restartMcus;
  // The defaults give luma factors of 2 × 2 against 1 × 1 for chroma; lowering luma to 1 × 1 puts
  // all components at full size. Grey and CMYK have 1 × 1 already.
  if (!s.subsampled) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  if (s.orientation) {
    auto exif = ExifBlock(s.orientation, s.bigEndianExif);
    // Extra markers are accepted only between the start of compression and the first scanline.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  std::vector<uint8_t> row;
  // The library advances next_scanline with each row written, so it serves as both loop counter
  // and y.
  while (cinfo.next_scanline < s.height) {
    row.clear();
    for (uint32_t x = 0; x < s.width; ++x) {
      auto p = s.pel(x, cinfo.next_scanline);
      row.insert(row.end(), p.begin(), p.end());
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Pointer and size are final only once compression has finished. Destroying the compressor does
  // not free the buffer, hence the separate free.
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

// Allows 10 per channel for compression loss: {8, 0, 250} still passes for red, {11, 0, 255} does
// not.
bool Near(const Bgr& a, const Bgr& b) {
  return std::abs(a.b - b.b) <= 10 && std::abs(a.g - b.g) <= 10 && std::abs(a.r - b.r) <= 10;
}

// Blue comes first in Bgr, the reverse of the samples Marked returns.
constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255};

// 32 × 16: red top-left 8 × 8, green top-right, blue bottom-left, white
// elsewhere.
std::vector<uint8_t> Marked(uint32_t x, uint32_t y) {
  // Three corners differ and the fourth is white, so any turn or mirror can be told from the
  // others. Tests sample at least three pels inside a mark, away from edges where colours bleed.
  if (y < 8 && x < 8) return {255, 0, 0};
  if (y < 8 && x >= 24) return {0, 255, 0};
  if (y >= 8 && x < 8) return {0, 0, 255};
  return {255, 255, 255};
}

struct ColourCase {
  const char* name;
  JpegSpec spec;
};

class JpegColour : public testing::TestWithParam<ColourCase> {};

TEST_P(JpegColour, DecodesToBgrBottomFirst) {
  const ColourCase& c = GetParam();
  TempDir dir;
  Loaded img = Load(dir.Write("c.jpg", MakeJpeg(c.spec)));
  ASSERT_TRUE(img.header) << c.name;
  EXPECT_EQ(img.formatInfo.fccIOProc, mmioFOURCC('J', 'P', 'E', 'G'));
  EXPECT_EQ(img.Width(), 32u);
  EXPECT_EQ(img.Height(), 16u);
  EXPECT_EQ(img.Bits(), 24);
  // One result for each of the 16 rows: 32 pels of 3 bytes are 96, already a multiple of four.
  EXPECT_EQ(img.results, std::vector<LONG>(16, 96));
  bool grey = c.spec.space == JCS_GRAYSCALE;
  EXPECT_PRED2(Near, img.PelFromTop(3, 3), grey ? (Bgr{76, 76, 76}) : kRed);
  EXPECT_PRED2(Near, img.PelFromTop(28, 3), grey ? (Bgr{150, 150, 150}) : kGreen);
  // Pel counts y from the bottom, so y 3 is row 12 from the top, inside the blue mark.
  EXPECT_PRED2(Near, img.Pel(3, 3), grey ? (Bgr{29, 29, 29}) : kBlue);
  EXPECT_PRED2(Near, img.Pel(28, 3), kWhite);
}

std::vector<uint8_t> MarkedGrey(uint32_t x, uint32_t y) {
  auto p = Marked(x, y);
  // Luma weights as in the usual RGB conversion. Red gives 255 * 299 / 1000 = 76 and blue 29;
  // green is cut to 149, which Near accepts against the 150 expected.
  return {static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000)};
}

// Ink values: red is no cyan, full magenta and yellow, no black.
std::vector<uint8_t> MarkedInk(uint32_t x, uint32_t y) {
  auto p = Marked(x, y);
  return {uint8_t(255 - p[0]), uint8_t(255 - p[1]), uint8_t(255 - p[2]), 0};
}
// Files with the Adobe marker store ink inverted, 0 being full ink. Red is {0, 255, 255, 0} as
// plain ink and {255, 0, 0, 255} here, and both must load as the same red.
std::vector<uint8_t> MarkedInkInverted(uint32_t x, uint32_t y) {
  auto p = MarkedInk(x, y);
  for (auto& v : p) v = uint8_t(255 - v);
  return p;
}

// The specs are filled by position up to `pel`, leaving restart markers and subsampling at their
// defaults; a field inserted before `pel` would shift these values.
INSTANTIATE_TEST_SUITE_P(
    JpegSpaces, JpegColour,
    testing::Values(ColourCase{"baseline", {32, 16, JCS_RGB, false, true, 0, true, Marked}},
                    ColourCase{"progressive", {32, 16, JCS_RGB, true, true, 0, true, Marked}},
                    ColourCase{"greyscale", {32, 16, JCS_GRAYSCALE, false, true, 0, true, MarkedGrey}},
                    ColourCase{"cmyk_adobe_inverted", {32, 16, JCS_CMYK, false, true, 0, true, MarkedInkInverted}},
                    ColourCase{"cmyk_plain", {32, 16, JCS_CMYK, false, false, 0, true, MarkedInk}}),
    [](const auto& info) { return std::string(info.param.name); });

enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// Where each mark must appear once the tag has been applied; white takes the remaining corner.
struct OrientationCase {
  unsigned orientation;
  Corner red, green, blue;
};

class JpegOrientation : public testing::TestWithParam<OrientationCase> {};

TEST_P(JpegOrientation, MarkedCornersEndUpWhereTheTagSays) {
  const OrientationCase& c = GetParam();
  TempDir dir;
  JpegSpec s;
  s.pel = Marked;
  s.orientation = c.orientation;
  // Even tags are written big-endian and odd ones little-endian, so both byte orders are read
  // without doubling the cases.
  s.bigEndianExif = c.orientation % 2 == 0;
  Loaded img = Load(dir.Write("o.jpg", MakeJpeg(s)));
  ASSERT_TRUE(img.header);
  // Tags 5 to 8 exchange the axes, turning 32 × 16 into 16 × 32.
  bool swapped = c.orientation >= 5;
  ASSERT_EQ(img.Width(), swapped ? 16u : 32u);
  ASSERT_EQ(img.Height(), swapped ? 32u : 16u);
  auto at = [&](Corner corner) {
    // Three pels in from either edge, still within the 8 × 8 mark: at width 16 the right-hand x is
    // 12.
    uint32_t x = (corner == kTopLeft || corner == kBottomLeft) ? 3 : img.Width() - 4;
    uint32_t y = (corner == kTopLeft || corner == kTopRight) ? 3 : img.Height() - 4;
    return img.PelFromTop(x, y);
  };
  EXPECT_PRED2(Near, at(c.red), kRed) << c.orientation;
  EXPECT_PRED2(Near, at(c.green), kGreen) << c.orientation;
  EXPECT_PRED2(Near, at(c.blue), kBlue) << c.orientation;
}

// Tag 6, for example, asks for a quarter turn clockwise: the top-left red moves to the top right,
// green to the bottom right and blue to the top left.
INSTANTIATE_TEST_SUITE_P(JpegTags, JpegOrientation,
                         testing::Values(OrientationCase{1, kTopLeft, kTopRight, kBottomLeft},
                                         OrientationCase{2, kTopRight, kTopLeft, kBottomRight},
                                         OrientationCase{3, kBottomRight, kBottomLeft, kTopRight},
                                         OrientationCase{4, kBottomLeft, kBottomRight, kTopLeft},
                                         OrientationCase{5, kTopLeft, kBottomLeft, kTopRight},
                                         OrientationCase{6, kTopRight, kBottomRight, kTopLeft},
                                         OrientationCase{7, kBottomRight, kTopRight, kBottomLeft},
                                         OrientationCase{8, kBottomLeft, kTopLeft, kBottomRight}),
                         [](const auto& info) { return "tag" + std::to_string(info.param.orientation); });

TEST(Jpeg, TruncatedAndCorruptFilesGiveWhatCanBeRead) {
  TempDir dir;
  // At 64 pels a row holds four 16 × 16 MCUs, so an interval of 4 puts a restart marker after each
  // MCU row.
  for (unsigned restart : {0u, 4u}) {
    SCOPED_TRACE(restart ? "restart markers" : "no restart markers");
    JpegSpec s;
    s.width = 64;
    s.height = 256;
    s.restartMcus = restart;
    s.pel = [](uint32_t x, uint32_t y) {
      // The flat first MCU row takes few bytes and the busy rows below take the bulk, so damage
      // starting a third or half way in lies behind the red pel checked.
      if (y < 16) return std::vector<uint8_t>{255, 0, 0};
      return std::vector<uint8_t>{uint8_t(x * 37 + y * 11), uint8_t(x * y), uint8_t(x ^ y)};
    };
    std::vector<uint8_t> full = MakeJpeg(s);

    std::vector<uint8_t> half(full.begin(), full.begin() + full.size() / 2);
    Loaded cut = Load(dir.Write("half.jpg", half));
    ASSERT_TRUE(cut.header);
    EXPECT_EQ(cut.Width(), 64u);
    EXPECT_EQ(cut.Height(), 256u);
    EXPECT_PRED2(Near, cut.PelFromTop(10, 5), kRed);

    std::vector<uint8_t> garbled = full;
    for (size_t i = full.size() / 3; i < full.size() / 3 + 200; ++i) garbled[i] = static_cast<uint8_t>(i * 7);
    Loaded bad = Load(dir.Write("garbled.jpg", garbled));
    ASSERT_TRUE(bad.header);
    EXPECT_EQ(bad.Height(), 256u);
    EXPECT_PRED2(Near, bad.PelFromTop(10, 5), kRed);

    // The start marker and JFIF header take 20 bytes and each quantisation table 69, so 100 bytes
    // end inside the second table, before the frame header.
    std::vector<uint8_t> headerOnly(full.begin(), full.begin() + 100);
    Loaded stub = Load(dir.Write("stub.jpg", headerOnly));
    EXPECT_TRUE(stub.identified);
    EXPECT_EQ(stub.handle, 0u) << "no frame header: nothing to open";
  }
}

// The whole file decoded by the library in one go, chroma upsampled within
// each MCU row, bottom row first: what bands decoded apart must add up to.
std::vector<std::vector<uint8_t>> WholeDecode(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  // Fancy upsampling would blend chroma from neighbouring MCU rows, which a band decoded alone
  // does not have. Like the colour space, it must be set after the header is read, which fills in
  // defaults, and before decompression starts.
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  std::vector<std::vector<uint8_t>> rows(cinfo.output_height);
  // Rows are padded to four bytes: 150 pels are 450 bytes, stored as 452.
  const size_t stride = (cinfo.output_width * 3 + 3) / 4 * 4;
  while (cinfo.output_scanline < cinfo.output_height) {
    auto& row = rows[cinfo.output_height - 1 - cinfo.output_scanline];
    // Zeroed padding takes part in the comparison, so the loaded rows must have zeros there too.
    row.assign(stride, 0);
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rows;
}

// A file of the given layout whose pels change from pel to pel, so that a
// row decoded from the wrong data shows.
JpegSpec VariedSpec(uint32_t width, uint32_t height, bool subsampled, J_COLOR_SPACE space) {
  JpegSpec s;
  s.width = width;
  s.height = height;
  s.subsampled = subsampled;
  s.space = space;
  // `grey` is captured by value because the function outlives this call inside the returned spec.
  s.pel = [grey = space == JCS_GRAYSCALE](uint32_t x, uint32_t y) {
    uint8_t r = uint8_t(x * 7 + y * 3), g = uint8_t(x * y), b = uint8_t((x ^ y) * 5);
    return grey ? std::vector<uint8_t>{r} : std::vector<uint8_t>{r, g, b};
  };
  return s;
}

// A failed ASSERT leaves only this function, not the calling test, so callers keep it as their
// last step.
void ExpectTheWholeDecode(const Loaded& img, const std::vector<uint8_t>& bytes, uint32_t height) {
  ASSERT_TRUE(img.header);
  ASSERT_EQ(img.Height(), height);
  const auto expected = WholeDecode(bytes);
  for (uint32_t y = 0; y < height; ++y) {
    ASSERT_EQ(img.results[y], static_cast<LONG>(expected[y].size())) << "row " << y;
    ASSERT_EQ(img.rows[y], expected[y]) << "row " << y << " from the bottom";
  }
}

struct RestartCase {
  const char* name;
  uint32_t width, height;
  unsigned restartMcus;
  bool subsampled;
  J_COLOR_SPACE space;
};

class JpegRestart : public testing::TestWithParam<RestartCase> {};

TEST_P(JpegRestart, BandsDecodedApartMatchTheWholeImage) {
  const RestartCase& c = GetParam();
  JpegSpec s = VariedSpec(c.width, c.height, c.subsampled, c.space);
  // Counted in MCUs, so the width decides what an interval covers. 160 pels at 4:2:0 are 10 MCUs:
  // 10 is one row, 5 half a row, 30 three rows, and 7 starts level with a row only every 70 MCUs,
  // or seven rows.
  s.restartMcus = c.restartMcus;
  TempDir dir;
  std::vector<uint8_t> bytes = MakeJpeg(s);
  ExpectTheWholeDecode(Load(dir.Write("r.jpg", bytes)), bytes, c.height);
}

// 4:2:0 MCUs are 16 × 16, 4:4:4 and grey ones 8 × 8.
INSTANTIATE_TEST_SUITE_P(
    JpegBands, JpegRestart,
    testing::Values(RestartCase{"one_mcu_row", 160, 480, 10, true, JCS_RGB},
                    RestartCase{"partial_last_rows", 150, 475, 10, true, JCS_RGB},
                    RestartCase{"half_mcu_rows", 160, 480, 5, true, JCS_RGB},
                    RestartCase{"three_mcu_rows", 160, 800, 30, true, JCS_RGB},
                    RestartCase{"intervals_across_rows", 160, 800, 7, true, JCS_RGB},
                    RestartCase{"full_chroma", 160, 480, 20, false, JCS_RGB},
                    RestartCase{"grey", 104, 300, 13, true, JCS_GRAYSCALE}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes every kept block of at least `bytes` out of the platform's pool
// while it lives, so that a decode asking for as much gets fresh memory,
// which it gives back behind it as it goes.
class PoolDrained {
 public:
  explicit PoolDrained(size_t bytes) {
    // Rounded up to a whole number of alignment units.
    const size_t length = (bytes + dos::kLargeBlockAlign - 1) / dos::kLargeBlockAlign * dos::kLargeBlockAlign;
    for (;;) {
      dos::LargeBlock block = dos::TakeLargeBlock(length);
      if (!block.base) break;
      held_.push_back(block);
      // A block that was not kept shows the pool has no more of this length. It is held as well,
      // so the destructor returns it with the others.
      if (!block.kept) break;
    }
  }
  ~PoolDrained() {
    for (const dos::LargeBlock& block : held_) dos::GiveLargeBlock(block);
  }

 private:
  std::vector<dos::LargeBlock> held_;
};

struct ProgressiveCase {
  const char* name;
  uint32_t width, height;
  bool subsampled;
  J_COLOR_SPACE space;
  double kept;  // of the file; the rest cut off
};

class JpegProgressive : public testing::TestWithParam<ProgressiveCase> {};

// The coefficients of every scan are held until the output pass, which
// gives their memory back behind it: no row may lose what it still needs.
TEST_P(JpegProgressive, OutputPassMatchesTheLibrarysOwn) {
  const ProgressiveCase& c = GetParam();
  JpegSpec s = VariedSpec(c.width, c.height, c.subsampled, c.space);
  s.progressive = true;
  std::vector<uint8_t> bytes = MakeJpeg(s);
  // At 1.0 the file is whole. At 0.6 the tail goes, and WholeDecode gets the same shortened bytes,
  // so both sides fill in for the missing data alike.
  bytes.resize(static_cast<size_t>(bytes.size() * c.kept));
  TempDir dir;
  const std::string path = dir.Write("p.jpg", bytes);
  // Smaller than the coefficients and the decoded image of every case.
  PoolDrained drained(size_t{c.width} * c.height * 2);
  // Runs while `drained` still holds its blocks. For 1600 × 1200 it took those of 3,840,000 bytes
  // and up, while the decoded image needs 5,760,000.
  ExpectTheWholeDecode(Load(path), bytes, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    JpegScans, JpegProgressive,
    testing::Values(ProgressiveCase{"subsampled", 1600, 1200, true, JCS_RGB, 1.0},
                    ProgressiveCase{"partial_mcus", 1601, 1203, true, JCS_RGB, 1.0},
                    ProgressiveCase{"full_chroma", 1200, 1000, false, JCS_RGB, 1.0},
                    ProgressiveCase{"grey", 2000, 1500, true, JCS_GRAYSCALE, 1.0},
                    // Scans missing: the library smooths blocks across rows.
                    ProgressiveCase{"cut_short", 1600, 1200, true, JCS_RGB, 0.6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Jpeg, ForgedSizeIsRefused) {
  TempDir dir;
  JpegSpec s;
  s.pel = Marked;
  std::vector<uint8_t> bytes = MakeJpeg(s);
  // Behind the two marker bytes come a two-byte length and one byte of precision, which puts the
  // height at i + 5 and the width at i + 7. The bound keeps the last write, at i + 8, inside the
  // file.
  for (size_t i = 2; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {  // frame header: height, width behind
      for (size_t at : {i + 5, i + 7}) {
        // High byte first: 60000 is 234 * 256 + 96. At three bytes a pel the claimed image would
        // need 10.8 billion bytes.
        bytes[at] = 60000 >> 8;
        bytes[at + 1] = 60000 & 0xFF;
      }
      break;
    }
  Loaded img = Load(dir.Write("forged.jpg", bytes));
  EXPECT_TRUE(img.identified);
  EXPECT_EQ(img.handle, 0u);
}

TEST(Jpeg, DamagedFilesNeverCrash) {
  for (bool progressive : {false, true}) {
    JpegSpec s;
    s.pel = Marked;
    s.progressive = progressive;
    // A turning tag brings the EXIF block and the rotation into the damaged input too.
    s.orientation = 6;
    ExpectSurvivesDamage(MakeJpeg(s), "d.jpg");
  }
}

}  // namespace
}  // namespace mmio_test
