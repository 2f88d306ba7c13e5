// Camera raws as DNG files written here through libtiff: a colour filter
// array behind a JPEG preview. The preview, when it is big enough, must
// match LibRaw's own copy of it (simple_dcraw -e, decoded by djpeg); the
// development otherwise must match dcraw_emu's half-size one. Both turned
// as the camera says.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>

#include "reference_decode.h"

namespace mmio_test {
namespace {

constexpr FOURCC kRaw = mmioFOURCC('R', 'A', 'W', 'C');
constexpr FOURCC kTiff = mmioFOURCC('T', 'F', 'M', 'C');

struct DngSpec {
  uint32_t cx = 64, cy = 48;  // the sensor
  unsigned orientation = 1;
  uint32_t previewCx = 64, previewCy = 48;  // 0: no preview
};

std::vector<uint8_t> PreviewJpeg(const TempDir& dir, uint32_t cx, uint32_t cy) {
  const std::string path = dir.Path("preview.jpg");
  test_bytes::WriteJpeg(path, cx, cy, 95, [cx, cy](uint32_t y, uint8_t* rgb) {
    for (uint32_t x = 0; x < cx; ++x, rgb += 3) {
      rgb[0] = static_cast<uint8_t>(x < cx / 2 ? 230 : 20);  // red on the left half
      rgb[1] = static_cast<uint8_t>(y * 255 / cy);           // green growing down
      rgb[2] = static_cast<uint8_t>(y < cy / 3 ? 200 : 30);  // blue on the top third
    }
  });
  return ReadFile(path);
}

// The scene on the sensor, 12 bits: a red disc on grey, brighter to the right.
uint16_t Sensor(uint32_t x, uint32_t y, const DngSpec& s) {
  const bool red = (x % 2 == 0) && (y % 2 == 0), blue = (x % 2 == 1) && (y % 2 == 1);
  const double dx = x - s.cx / 3.0, dy = y - s.cy / 2.0;
  const bool disc = dx * dx + dy * dy < (s.cy / 4.0) * (s.cy / 4.0);
  double level = 600 + 1800.0 * x / s.cx;
  if (disc) level = red ? 3500 : blue ? 300 : 500;
  return static_cast<uint16_t>(level);
}

void WriteDng(const std::string& path, const TempDir& dir, const DngSpec& s) {
  test_bytes::DngRaw raw{s.cx, s.cy, s.orientation, [&s](uint32_t x, uint32_t y) { return Sensor(x, y, s); }};
  test_bytes::DngPreview preview;
  if (s.previewCx) preview = {s.previewCx, s.previewCy, PreviewJpeg(dir, s.previewCx, s.previewCy)};
  test_bytes::WriteDng(path, raw, preview);
}

// The reference turned by an EXIF orientation (1 to 8).
Rgba Oriented(const Rgba& in, unsigned orientation) {
  const bool swap = orientation >= 5;
  Rgba out;
  out.width = swap ? in.height : in.width;
  out.height = swap ? in.width : in.height;
  out.pels.resize(in.pels.size());
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      uint32_t sx = x, sy = y;  // where the output pel comes from
      switch (orientation) {
        case 2: sx = in.width - 1 - x; break;
        case 3: sx = in.width - 1 - x; sy = in.height - 1 - y; break;
        case 4: sy = in.height - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = in.height - 1 - x; break;
        case 7: sx = in.width - 1 - y; sy = in.height - 1 - x; break;
        case 8: sx = in.width - 1 - y; sy = x; break;
        default: break;
      }
      std::copy_n(&in.pels[(static_cast<size_t>(sy) * in.width + sx) * 4], 4,
                  &out.pels[(static_cast<size_t>(y) * out.width + x) * 4]);
    }
  }
  return out;
}

TEST(Raw, LargeEnoughPreviewIsShownTurnedAsTheCameraSays) {
  for (unsigned orientation : {1u, 2u, 3u, 5u, 6u, 8u}) {
    for (auto [pcx, pcy] : {std::pair{64u, 48u}, std::pair{17u, 13u}}) {  // full size, just over a quarter
      TempDir dir;
      DngSpec s;
      s.orientation = orientation;
      s.previewCx = pcx;
      s.previewCy = pcy;
      const std::string dng = dir.Path("photo.dng");
      WriteDng(dng, dir, s);
      ASSERT_TRUE(RunTool({"simple_dcraw", "-e", dng}));
      // -nosmooth: chroma upsampled within MCU rows, as the image I/O does.
      ASSERT_TRUE(RunTool({"sh", "-c",
                           "djpeg -nosmooth -ppm -outfile '" + dir.Path("thumb.ppm") + "' '" + dng + ".thumb.jpg'"}));
      Rgba thumb;
      ASSERT_TRUE(ReadPnm(dir.Path("thumb.ppm"), thumb));
      ASSERT_EQ(thumb.width, pcx);

      Loaded img = Load(dng);
      ASSERT_TRUE(img.header) << orientation;
      EXPECT_EQ(img.formatInfo.fccIOProc, kRaw);
      EXPECT_EQ(MaxDifference(img, Oriented(thumb, orientation)), 0) << orientation << " " << pcx;
    }
  }
}

TEST(Raw, SmallOrMissingPreviewMeansAHalfSizeDevelopment) {
  struct Case {
    const char* name;
    uint32_t previewCx, previewCy;
    unsigned orientation;
  };
  for (const Case& c : {Case{"no preview", 0, 0, 1}, Case{"tiny preview", 15, 11, 1}, Case{"turned", 0, 0, 6},
                        Case{"upside down", 15, 11, 3}}) {
    TempDir dir;
    DngSpec s;
    s.previewCx = c.previewCx;
    s.previewCy = c.previewCy;
    s.orientation = c.orientation;
    const std::string dng = dir.Path("photo.dng");
    WriteDng(dng, dir, s);
    ASSERT_TRUE(RunTool({"sh", "-c", "dcraw_emu -h -w -Z - '" + dng + "' > '" + dir.Path("developed.ppm") + "'"}))
        << c.name;
    Rgba developed;
    ASSERT_TRUE(ReadPnm(dir.Path("developed.ppm"), developed)) << c.name;

    Loaded img = Load(dng);
    ASSERT_TRUE(img.header) << c.name;
    EXPECT_EQ(img.formatInfo.fccIOProc, kRaw) << c.name;
    const bool turned = c.orientation >= 5;
    EXPECT_EQ(img.Width(), turned ? 24u : 32u) << c.name;
    EXPECT_EQ(img.Height(), turned ? 32u : 24u) << c.name;
    EXPECT_LE(MaxDifference(img, developed), 1) << c.name;
    // The red disc is left of the middle as the scene was taken.
    Bgr disc = turned ? img.PelFromTop(12, 10) : img.PelFromTop(10, 12);
    if (c.orientation == 3) disc = img.PelFromTop(31 - 10, 23 - 12);
    EXPECT_GT(disc.r, disc.g + 60) << c.name;
  }
}

// Only a TIFF that is a raw goes to LibRaw; one that merely has
// sub-directories and that LibRaw turns down is still read as a TIFF.
TEST(Raw, PlainTiffStaysWithTheTiffProcedure) {
  TempDir dir;
  auto writeTiff = [&](const std::string& path, bool subIfd) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    for (int directory = 0; directory < (subIfd ? 2 : 1); ++directory) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 6);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      uint64_t offset = 0;
      if (subIfd && directory == 0) TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &offset);
      std::vector<uint8_t> row(18);
      for (uint32_t y = 0; y < 4; ++y) {
        for (size_t i = 0; i < row.size(); i += 3) row[i] = 250, row[i + 1] = 10, row[i + 2] = 10;
        TIFFWriteScanline(tif, row.data(), y, 0);
      }
      TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
  };
  writeTiff(dir.Path("plain.tif"), false);
  writeTiff(dir.Path("sub.tif"), true);
  Loaded plain = Load(dir.Path("plain.tif"));
  EXPECT_EQ(plain.formatInfo.fccIOProc, kTiff);
  Loaded sub = Load(dir.Path("sub.tif"));
  EXPECT_EQ(sub.formatInfo.fccIOProc, kRaw) << "sub-directories look like a raw";
  ASSERT_TRUE(sub.header) << "but it is read as the TIFF it is";
  EXPECT_EQ(sub.Width(), 6u);
  EXPECT_EQ(sub.PelFromTop(2, 2), (Bgr{10, 10, 250}));

  DngSpec s;
  WriteDng(dir.Path("a.dng"), dir, s);
  EXPECT_EQ(Load(dir.Path("a.dng")).formatInfo.fccIOProc, kRaw);
}

TEST(Raw, TruncatedForgedAndDamagedFilesGetNoImage) {
  TempDir dir;
  DngSpec developed;
  developed.previewCx = 0;
  WriteDng(dir.Path("dev.dng"), dir, developed);
  const std::vector<uint8_t> dev = ReadFile(dir.Path("dev.dng"));
  DngSpec previewed;
  WriteDng(dir.Path("prev.dng"), dir, previewed);
  const std::vector<uint8_t> prev = ReadFile(dir.Path("prev.dng"));

  // Cut inside the preview: the file is answered, with what it holds.
  std::vector<uint8_t> cut(prev.begin(), prev.begin() + 600);
  Loaded img = Load(dir.Write("cut.dng", cut));
  EXPECT_TRUE(img.identified);

  // The raw data claims 60000 × 60000 and holds a few rows.
  DngSpec forged;
  forged.previewCx = 0;
  forged.cx = 60000;
  forged.cy = 4;
  WriteDng(dir.Path("forged.dng"), dir, forged);
  std::vector<uint8_t> bytes = ReadFile(dir.Path("forged.dng"));
  // Height 4 → 60000: the tag's value sits in the directory as a SHORT or LONG.
  bool patched = false;
  for (size_t i = 8; i + 12 <= bytes.size() && !patched; ++i) {
    if (bytes[i] == 0x01 && bytes[i + 1] == 0x01 && (bytes[i + 2] == 3 || bytes[i + 2] == 4) && bytes[i + 8] == 4) {
      bytes[i + 8] = 0x60;
      bytes[i + 9] = 0xEA;
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  Loaded f = Load(dir.Write("forged.dng", bytes));
  EXPECT_FALSE(f.handle) << "refused";

  ExpectSurvivesDamage(dev, "d.dng");
  ExpectSurvivesDamage(prev, "p.dng");
}

}  // namespace
}  // namespace mmio_test
