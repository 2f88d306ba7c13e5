// Animated WebP made by img2webp from frames the test writes: the first
// frame on its canvas, checked against webpmux's copy of that frame as
// dwebp decodes it.
#include <gtest/gtest.h>

#include <fstream>

#include "reference_decode.h"

namespace mmio_test {
namespace {

// A frame as PAM: colours across, alpha (when asked) down; the second
// frame inverts the colours so that showing it instead would show.
void WriteFrame(const std::string& path, uint32_t cx, uint32_t cy, bool alpha, bool second) {
  // The binary flag keeps the sample bytes that follow the text header from being changed on the
  // way to the file.
  std::ofstream out(path, std::ios::binary);
  // DEPTH 4 means four bytes for every pixel, so an opaque frame carries an alpha byte as well,
  // fixed at 255.
  out << "P7\nWIDTH " << cx << "\nHEIGHT " << cy << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (uint32_t y = 0; y < cy; ++y) {
    for (uint32_t x = 0; x < cx; ++x) {
      // Integer division keeps the ramps below 255: at cx 16 the last column gives 15 * 255 / 16 =
      // 239. Alpha starts at 40, and at cy 9 its last row is 40 + 1600 / 9 = 217, so no pixel is
      // fully transparent.
      uint8_t p[4] = {static_cast<uint8_t>(x * 255 / cx), static_cast<uint8_t>(y * 255 / cy),
                      static_cast<uint8_t>((x + y) % 2 ? 200 : 40),
                      static_cast<uint8_t>(alpha ? 40 + 200 * y / cy : 255)};
      // The loop stops at index 2, so both frames have the same alpha and differ in colour alone.
      if (second)
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(255 - p[c]);
      out.write(reinterpret_cast<const char*>(p), 4);
    }
  }
}

struct AnimationCase {
  const char* name;
  uint32_t cx, cy;
  bool alpha, lossless;
  int tolerance;
};

// Returns a path inside dir, so dir must outlive its use. A failed tool is reported with
// EXPECT_TRUE, since a fatal assertion can't be used in a function that returns a value.
std::string MakeAnimation(const TempDir& dir, const AnimationCase& c) {
  WriteFrame(dir.Path("f1.pam"), c.cx, c.cy, c.alpha, false);
  WriteFrame(dir.Path("f2.pam"), c.cx, c.cy, c.alpha, true);
  const std::string anim = dir.Path(std::string(c.name) + ".webp");
  EXPECT_TRUE(RunTool({"img2webp", c.lossless ? "-lossless" : "-lossy", "-q", "90", "-d", "100", dir.Path("f1.pam"),
                       dir.Path("f2.pam"), "-o", anim}));
  return anim;
}

TEST(AnimatedWebp, FirstFrameAsDwebpDecodesIt) {
  const AnimationCase cases[] = {
      {"opaque_lossy", 16, 8, false, false, 2},
      {"alpha_lossless_odd", 17, 9, true, true, 1},
      {"alpha_lossy_odd", 31, 5, true, false, 2},
  };
  for (const AnimationCase& c : cases) {
    // A new directory for each case, because the frame files have the same names in all of them.
    TempDir dir;
    const std::string anim = MakeAnimation(dir, c);
    ASSERT_TRUE(RunTool({"webpmux", "-get", "frame", "1", anim, "-o", dir.Path("first.webp")})) << c.name;
    ASSERT_TRUE(RunTool({"dwebp", dir.Path("first.webp"), "-pam", "-o", dir.Path("first.pam")})) << c.name;
    Rgba reference;
    ASSERT_TRUE(ReadPnm(dir.Path("first.pam"), reference)) << c.name;

    // The pipeline's exit status is grep's, so this fails unless the file really holds two frames.
    ASSERT_TRUE(RunTool({"sh", "-c", "webpmux -info '" + anim + "' | grep -q 'Number of frames: 2'"})) << c.name;
    Loaded img = Load(anim);
    ASSERT_TRUE(img.header) << c.name;
    EXPECT_EQ(img.formatInfo.fccIOProc, mmioFOURCC('W', 'E', 'B', 'P')) << c.name;
    EXPECT_EQ(img.Bits(), 24) << c.name;
    const int difference = MaxDifference(img, reference);
    // A negative difference stands for unlike sizes and would pass the upper bound below, so it is
    // checked first.
    EXPECT_GE(difference, 0) << c.name << ": sizes differ";
    EXPECT_LE(difference, c.tolerance) << c.name;
  }
}

TEST(AnimatedWebp, DamagedAndTruncatedGetNoRows) {
  TempDir dir;
  const std::vector<uint8_t> valid = ReadFile(MakeAnimation(dir, {"busy", 64, 48, true, false, 0}));
  // Keeps the first two thirds of the bytes: the header can still be read, but the image data ends
  // early.
  std::vector<uint8_t> cut(valid.begin(), valid.begin() + static_cast<long>(valid.size() * 2 / 3));
  Loaded img = Load(dir.Write("cut.webp", cut));
  ASSERT_TRUE(img.header);
  EXPECT_EQ(img.Width(), 64u);
  EXPECT_EQ(img.results.at(0), 0) << "a cut animation gives no rows";
  ExpectSurvivesDamage(valid, "d.webp");
}

}  // namespace
}  // namespace mmio_test
