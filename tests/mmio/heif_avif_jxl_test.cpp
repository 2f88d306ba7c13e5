// HEIF, AVIF and JPEG XL: files made by the formats' own encoders (and
// put together from their coded pictures where the encoders cannot write a
// rotation or a grid), each load compared pel by pel with the decode of the
// same file by the library's own command-line tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "colour_profiles.h"
#include "doscalls/doscalls.h"
#include "heif_items.h"
#include "mmio_fixture.h"
#include "reference_decode.h"

namespace mmio_test {
namespace {

// A command line of plain words (no quoting needed: the paths are the
// tests' own).
bool Tool(const std::string& command) {
  std::vector<std::string> argv;
  std::istringstream words(command);
  for (std::string word; words >> word;) argv.push_back(word);
  return RunTool(argv);
}

// A picture with a gradient each way, a chequer in blue and alpha rising
// to the right: sharp and smooth parts, and every corner different.
struct Picture {
  uint32_t width, height;
  unsigned channels;  // 1 grey, 3 RGB, 4 RGBA
  unsigned depth;     // 8 or 16
};

uint16_t Sample(const Picture& p, uint32_t x, uint32_t y, unsigned c) {
  const unsigned top = (1u << p.depth) - 1;
  if (p.channels == 1) return static_cast<uint16_t>(top * (x + y) / (p.width + p.height - 2));
  switch (c) {
    case 0: return static_cast<uint16_t>(top * x / (p.width - 1));
    case 1: return static_cast<uint16_t>(top * y / (p.height - 1));
    case 2: return static_cast<uint16_t>(((x / 8 + y / 8) % 2) ? top * 4 / 5 : top / 10);
    default: return static_cast<uint16_t>(top * x / (p.width - 1));
  }
}

// sample(x, y, c) gives each sample; an ICC profile is embedded when given.
void WritePng(const std::string& path, const Picture& p, const std::function<uint16_t(uint32_t, uint32_t, unsigned)>& sample,
              const std::vector<uint8_t>& icc = {}) {
  test_bytes::PngSpec spec;
  spec.width = p.width;
  spec.height = p.height;
  spec.colorType = p.channels == 1 ? PNG_COLOR_TYPE_GRAY : p.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  spec.depth = static_cast<int>(p.depth);
  spec.icc = icc;
  for (uint32_t y = 0; y < p.height; ++y) {
    std::vector<uint8_t>& row = spec.rows.emplace_back();
    for (uint32_t x = 0; x < p.width; ++x)
      for (unsigned c = 0; c < p.channels; ++c) {
        uint16_t v = sample(x, y, c);
        if (p.depth == 16) row.push_back(static_cast<uint8_t>(v >> 8));
        row.push_back(static_cast<uint8_t>(v));
      }
  }
  test_bytes::WritePng(path, spec);
}

constexpr int kTolerance = 3;

// Every pel within the tolerance of the reference in each channel.
void ExpectNear(const Loaded& img, const Rgba& reference, const std::string& what) {
  ASSERT_TRUE(img.header) << what;
  EXPECT_EQ(img.Bits(), 24) << what;
  for (LONG r : img.results) ASSERT_EQ(r, static_cast<LONG>(img.stride)) << what;
  int difference = MaxDifference(img, reference);
  EXPECT_GE(difference, 0) << what << ": " << img.Width() << " x " << img.Height() << " against " << reference.width
                           << " x " << reference.height;
  EXPECT_LE(difference, kTolerance) << what;
}

// The tools that decode each format to PNG, as their packages ship them.
std::string Decoder(const std::string& ext) {
  if (ext == "heic") return "heif-convert";
  if (ext == "avif") return "avifdec";
  return "djxl";
}

Rgba ToolDecode(const std::string& file) {
  Rgba reference;
  std::string png = file + ".ref.png";
  if (RunTool({Decoder(file.substr(file.rfind('.') + 1)), file, png})) ReadPngRgba(png, reference);
  return reference;
}

struct Case {
  const char* name;
  const char* ext;
  Picture picture;
  const char* encoder;  // {in} and {out} are replaced
  FOURCC fcc;
};

std::string Fill(std::string command, const std::string& in, const std::string& out) {
  command.replace(command.find("{in}"), 4, in);
  command.replace(command.find("{out}"), 5, out);
  return command;
}

// Encodes the case's picture; the path of the file made.
std::string Make(const TempDir& dir, const Case& c) {
  std::string source = dir.Path(std::string(c.name) + ".png");
  WritePng(source, c.picture, [&](uint32_t x, uint32_t y, unsigned ch) { return Sample(c.picture, x, y, ch); });
  std::string out = dir.Path(std::string(c.name) + "." + c.ext);
  EXPECT_TRUE(Tool(Fill(c.encoder, source, out))) << c.encoder;
  return out;
}

constexpr FOURCC kHeic = mmioFOURCC('H', 'E', 'I', 'C');
constexpr FOURCC kAvif = mmioFOURCC('A', 'V', 'I', 'F');
constexpr FOURCC kJxl = mmioFOURCC('J', 'X', 'L', 'C');

const char* const kHeifEnc = "heif-enc -q 80 -p preset=ultrafast {in} -o {out}";
const char* const kAvifEnc = "avifenc -s 10 --min 10 --max 20 {in} {out}";
const char* const kJxlEnc = "cjxl {in} {out} -e 3";

const Case kCases[] = {
    {"heic_opaque", "heic", {64, 48, 3, 8}, kHeifEnc, kHeic},
    {"heic_alpha", "heic", {64, 48, 4, 8}, kHeifEnc, kHeic},
    {"heic_grey", "heic", {64, 48, 1, 8}, kHeifEnc, kHeic},
    {"heic_10bit", "heic", {64, 48, 3, 16}, "heif-enc -q 80 -b 10 -p preset=ultrafast {in} -o {out}", kHeic},
    {"heic_odd", "heic", {33, 17, 3, 8}, kHeifEnc, kHeic},
    {"heic_narrow_709", "heic", {64, 48, 3, 8},
     "heif-enc -q 80 -p preset=ultrafast --matrix_coefficients=1 --full_range_flag=0 {in} -o {out}", kHeic},
    {"heic_444", "heic", {64, 48, 3, 8}, "heif-enc -q 80 -p preset=ultrafast -p chroma=444 {in} -o {out}", kHeic},
    {"avif_opaque", "avif", {64, 48, 3, 8}, kAvifEnc, kAvif},
    {"avif_alpha", "avif", {64, 48, 4, 8}, kAvifEnc, kAvif},
    {"avif_grey", "avif", {64, 48, 1, 8}, "avifenc -s 10 --yuv 400 {in} {out}", kAvif},
    {"avif_10bit", "avif", {64, 48, 3, 16}, "avifenc -s 10 -d 10 {in} {out}", kAvif},
    {"avif_odd", "avif", {33, 17, 3, 8}, kAvifEnc, kAvif},
    {"jxl_opaque", "jxl", {64, 48, 3, 8}, kJxlEnc, kJxl},
    {"jxl_alpha", "jxl", {64, 48, 4, 8}, "cjxl {in} {out} -d 0 -e 2", kJxl},
    {"jxl_grey", "jxl", {64, 48, 1, 8}, kJxlEnc, kJxl},
    {"jxl_16bit", "jxl", {64, 48, 3, 16}, kJxlEnc, kJxl},
    {"jxl_odd", "jxl", {33, 17, 3, 8}, kJxlEnc, kJxl},
};

const Case& Named(const std::string& name) {
  for (const Case& c : kCases)
    if (name == c.name) return c;
  throw std::invalid_argument(name);
}

class ToolMatch : public testing::TestWithParam<Case> {};

TEST_P(ToolMatch, LoadMatchesTheToolsDecode) {
  const Case& c = GetParam();
  TempDir dir;
  std::string file = Make(dir, c);
  Loaded img = Load(file);
  ASSERT_TRUE(img.identified);
  EXPECT_EQ(img.formatInfo.fccIOProc, c.fcc);
  EXPECT_EQ(img.formatInfo.ulMediaType, static_cast<ULONG>(MMIO_MEDIATYPE_IMAGE));
  ExpectNear(img, ToolDecode(file), c.name);
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolMatch, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Jxl, RecompressedJpegMatchesTheToolsDecode) {
  TempDir dir;
  std::string jpeg = dir.Path("photo.jpg");
  Picture p{48, 40, 3, 8};
  test_bytes::WriteJpeg(jpeg, p.width, p.height, 85, [&](uint32_t y, uint8_t* rgb) {
    for (uint32_t x = 0; x < p.width; ++x)
      for (unsigned c = 0; c < 3; ++c) rgb[3 * x + c] = static_cast<uint8_t>(Sample(p, x, y, c));
  });
  std::string jxl = dir.Path("photo.jxl");
  // A JPEG is carried over losslessly unless asked otherwise.
  ASSERT_TRUE(RunTool({"cjxl", jpeg, jxl}));
  ExpectNear(Load(jxl), ToolDecode(jxl), "recompressed");
}

TEST(Jxl, AnimationShowsItsFirstFrame) {
  TempDir dir;
  std::string gif = dir.Path("anim.gif"), jxl = dir.Path("anim.jxl");
  ASSERT_TRUE(RunTool({"convert", "-delay", "20", "-size", "12x10", "xc:red", "xc:blue", "-loop", "0", gif}));
  ASSERT_TRUE(RunTool({"cjxl", gif, jxl}));
  Loaded img = Load(jxl);
  ASSERT_TRUE(img.header);
  EXPECT_EQ(img.Width(), 12u);
  EXPECT_EQ(img.PelFromTop(0, 0), (Bgr{0, 0, 255}));
  EXPECT_EQ(img.PelFromTop(11, 9), (Bgr{0, 0, 255}));
}

// EXIF orientation 1 to 8 of a JPEG, which cjxl carries into the JPEG XL
// header: the load must show what djxl shows.
class JxlOrientation : public testing::TestWithParam<unsigned> {};

TEST_P(JxlOrientation, MatchesTheToolsDecode) {
  TempDir dir;
  Picture p{40, 24, 3, 8};
  std::string jpeg = dir.Path("o.jpg"), jxl = dir.Path("o.jxl");
  test_bytes::WriteJpeg(jpeg, p.width, p.height, 90, [&](uint32_t y, uint8_t* rgb) {
    for (uint32_t x = 0; x < p.width; ++x)
      for (unsigned c = 0; c < 3; ++c) rgb[3 * x + c] = static_cast<uint8_t>(Sample(p, x, y, c));
  });
  ASSERT_TRUE(RunTool({"exiftool", "-overwrite_original", "-n", "-Orientation=" + std::to_string(GetParam()), jpeg}));
  ASSERT_TRUE(RunTool({"cjxl", jpeg, jxl}));
  Loaded img = Load(jxl);
  EXPECT_EQ(img.Width(), GetParam() >= 5 ? 24u : 40u);
  ExpectNear(img, ToolDecode(jxl), "orientation " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Tags, JxlOrientation, testing::Range(1u, 9u));

// The coded picture of an encoder's file, for composing new files.
CodedItem Coded(const TempDir& dir, const Case& c) {
  CodedItem item = PrimaryItem(ReadFile(Make(dir, c)));
  EXPECT_FALSE(item.type.empty()) << c.name;
  return item;
}

struct TurnCase {
  unsigned quarterTurns;
  int mirror;
};

// Every orientation as a HEIF rotation and mirror, in HEIC and in AVIF.
// libheif turns HEIC files itself (heif-convert shows what it does); the
// AVIF procedure turns what libavif decodes, and must agree with libheif
// on the same file (4:4:4, so that the two libraries' chroma upsampling
// does not differ).
class HeifTurn : public testing::TestWithParam<std::tuple<const char*, TurnCase>> {};

TEST_P(HeifTurn, MatchesLibheifsDecode) {
  const auto& [ext, turn] = GetParam();
  TempDir dir;
  bool heic = std::string(ext) == "heic";
  Case plain{"plain", ext, {40, 24, 3, 8}, heic ? kHeifEnc : "avifenc -s 10 --yuv 444 {in} {out}", 0};
  Composition c;
  c.brand = ext;
  c.tiles.push_back(Coded(dir, plain));
  // x265 codes whole blocks of 64: a grid of the one tile cuts it back.
  c.grid = heic;
  c.width = 40;
  c.height = 24;
  c.quarterTurns = turn.quarterTurns;
  c.mirror = turn.mirror;
  std::string file = dir.Write(std::string("turned.") + ext, ComposeHeif(c));
  Loaded img = Load(file);
  Rgba reference;
  ASSERT_TRUE(RunTool({"heif-convert", file, file + ".png"}) && ReadPngRgba(file + ".png", reference));
  EXPECT_EQ(img.Width(), turn.quarterTurns % 2 ? 24u : 40u);
  ExpectNear(img, reference,
             std::string(ext) + " irot " + std::to_string(turn.quarterTurns) + " imir " + std::to_string(turn.mirror));
}

INSTANTIATE_TEST_SUITE_P(
    Orientations, HeifTurn,
    testing::Combine(testing::Values("heic", "avif"),
                     testing::Values(TurnCase{0, -1}, TurnCase{1, -1}, TurnCase{2, -1}, TurnCase{3, -1},
                                     TurnCase{0, 0}, TurnCase{0, 1}, TurnCase{1, 0}, TurnCase{1, 1})),
    [](const auto& info) {
      const TurnCase& t = std::get<1>(info.param);
      return std::string(std::get<0>(info.param)) + "_irot" + std::to_string(t.quarterTurns) + "_imir" +
             (t.mirror < 0 ? std::string("none") : std::to_string(t.mirror));
    });

// A phone's tiled picture: a grid of separately coded tiles, shown whole
// and cut to the grid's own size.
class HeifGrid : public testing::TestWithParam<const char*> {};

TEST_P(HeifGrid, TilesAreShownWholeInPlace) {
  const std::string ext = GetParam();
  TempDir dir;
  // The smallest tiles that AVIF allows.
  constexpr uint32_t kTile = 64, kColumns = 3, kRows = 2;
  Composition c;
  c.brand = ext;
  c.columns = kColumns;
  c.width = kTile * kColumns - 5;
  c.height = kTile * kRows - 3;
  std::vector<Rgba> tiles;
  for (uint32_t i = 0; i < kColumns * kRows; ++i) {
    // Each tile a picture of its own size, told apart by its shape.
    Picture p{kTile, kTile, i % 2 ? 3u : 1u, 8};
    std::string name = "tile" + std::to_string(i);
    Case tile{name.c_str(), ext.c_str(), p, ext == "heic" ? kHeifEnc : "avifenc -s 10 --yuv 444 {in} {out}", 0};
    std::string file = Make(dir, tile);
    c.tiles.push_back(PrimaryItem(ReadFile(file)));
    tiles.push_back(ToolDecode(file));
    ASSERT_EQ(tiles.back().width, kTile);
  }
  Rgba whole;
  whole.width = c.width;
  whole.height = c.height;
  for (uint32_t y = 0; y < c.height; ++y)
    for (uint32_t x = 0; x < c.width; ++x) {
      const Rgba& tile = tiles[y / kTile * kColumns + x / kTile];
      const uint8_t* pel = &tile.pels[((y % kTile) * kTile + x % kTile) * 4];
      whole.pels.insert(whole.pels.end(), pel, pel + 4);
    }
  ExpectNear(Load(dir.Write("grid." + ext, ComposeHeif(c))), whole, ext + " grid");
}

INSTANTIATE_TEST_SUITE_P(Formats, HeifGrid, testing::Values("heic", "avif"));

// A wide-gamut picture (Display P3 as nclx code points in HEIF and AVIF,
// as an embedded profile in JPEG XL) shows in the display's sRGB as Little
// CMS's own calculator converts the same pels.
class WideGamut : public testing::TestWithParam<const char*> {};

TEST_P(WideGamut, IsConvertedToTheDisplaysColours) {
  const std::string ext = GetParam();
  TempDir dir;
  // Flat patches, so that coding leaves their middles as they were.
  const std::vector<std::vector<int>> patches = {{255, 0, 0}, {200, 60, 60}, {60, 180, 80}, {70, 90, 200}, {128, 128, 128}};
  constexpr uint32_t kPatch = 16;
  const Picture p{kPatch * static_cast<uint32_t>(patches.size()), kPatch, 3, 8};
  auto patch = [&](uint32_t x, uint32_t, unsigned c) { return static_cast<uint16_t>(patches[x / kPatch][c]); };
  const std::vector<uint8_t> p3 = test_colour::DisplayP3Profile();
  const std::string plainPng = dir.Path("plain.png"), taggedPng = dir.Path("tagged.png");
  WritePng(plainPng, p, patch);
  WritePng(taggedPng, p, patch, p3);
  const std::string plain = dir.Path("plain." + ext), tagged = dir.Path("tagged." + ext);
  if (ext == "heic") {
    // heif-enc writes no colour box: the picture is put into files with
    // and without one (a grid of its one tile, to cut x265's padding).
    ASSERT_TRUE(Tool("heif-enc -q 90 -p preset=ultrafast " + plainPng + " -o " + plain));
    Composition c;
    c.brand = "heic";
    c.tiles.push_back(PrimaryItem(ReadFile(plain)));
    c.grid = true;
    c.width = p.width;
    c.height = p.height;
    dir.Write("plain.heic", ComposeHeif(c));
    // nclx: Display P3 primaries, the sRGB curve, BT.601 matrix, full range.
    c.tiles.front().properties.push_back(
        {0, 0, 0, 19, 'c', 'o', 'l', 'r', 'n', 'c', 'l', 'x', 0, 12, 0, 13, 0, 6, 0x80});
    dir.Write("tagged.heic", ComposeHeif(c));
  } else if (ext == "avif") {
    ASSERT_TRUE(Tool("avifenc -s 10 -l " + plainPng + " " + plain));
    ASSERT_TRUE(Tool("avifenc -s 10 -l --cicp 12/13/0 " + plainPng + " " + tagged));
  } else {
    ASSERT_TRUE(Tool("cjxl -d 0 " + plainPng + " " + plain));
    ASSERT_TRUE(Tool("cjxl -d 0 " + taggedPng + " " + tagged));
  }
  Loaded untagged = Load(plain), converted = Load(tagged);
  ASSERT_TRUE(untagged.header && converted.header);
  std::vector<std::vector<int>> inputs;
  for (size_t i = 0; i < patches.size(); ++i) {
    Bgr c = untagged.PelFromTop(static_cast<uint32_t>(i * kPatch + kPatch / 2), kPatch / 2);
    inputs.push_back({c.r, c.g, c.b});
  }
  auto expected = test_colour::Transicc(dir.Write("p3.icc", p3), "*sRGB", inputs);
  ASSERT_EQ(expected.size(), inputs.size()) << "transicc failed";
  for (size_t i = 0; i < patches.size(); ++i) {
    Bgr got = converted.PelFromTop(static_cast<uint32_t>(i * kPatch + kPatch / 2), kPatch / 2);
    EXPECT_NEAR(got.r, expected[i][0], kTolerance) << ext << " patch " << i;
    EXPECT_NEAR(got.g, expected[i][1], kTolerance) << ext << " patch " << i;
    EXPECT_NEAR(got.b, expected[i][2], kTolerance) << ext << " patch " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WideGamut, testing::Values("heic", "avif", "jxl"));

// Every request of a damaged or lying file gets the failure answer: the
// open is refused, so the loader answers without a bitmap.
TEST(Damaged, TruncatedForgedAndBrokenFilesAreRefused) {
  TempDir dir;
  for (const Case& c : {Named("heic_opaque"), Named("avif_opaque"), Named("jxl_opaque")}) {
    const std::vector<uint8_t> valid = ReadFile(Make(dir, c));
    ASSERT_TRUE(Load(dir.Write(std::string("valid.") + c.ext, valid)).header) << c.name;
    for (size_t keep : {valid.size() / 3, valid.size() * 2 / 3, valid.size() - 16}) {
      std::vector<uint8_t> cut(valid.begin(), valid.begin() + static_cast<long>(keep));
      Loaded img = Load(dir.Write(std::string("cut.") + c.ext, cut));
      EXPECT_EQ(img.handle, 0u) << c.name << " cut to " << keep << " of " << valid.size();
    }
    ExpectSurvivesDamage(valid, std::string("damaged.") + c.ext);
  }

  // HEIF sizes that the coded picture does not have.
  for (const char* ext : {"heic", "avif"}) {
    Case plain{"claim", ext, {16, 16, 3, 8}, std::string(ext) == "heic" ? kHeifEnc : kAvifEnc, 0};
    Composition claim;
    claim.brand = ext;
    claim.tiles.push_back(Coded(dir, plain));
    claim.width = claim.height = 60000;
    EXPECT_EQ(Load(dir.Write(std::string("claim.") + ext, ComposeHeif(claim))).handle, 0u) << ext;
    // A grid claiming more than its one tile.
    claim.tiles.push_back(claim.tiles.front());
    claim.columns = 2;
    EXPECT_EQ(Load(dir.Write(std::string("grid.") + ext, ComposeHeif(claim))).handle, 0u) << ext << " grid";
    // The picture without its decoder configuration.
    Composition bare;
    bare.brand = ext;
    bare.tiles.push_back(claim.tiles.front());
    bare.tiles.front().properties.clear();
    EXPECT_EQ(Load(dir.Write(std::string("bare.") + ext, ComposeHeif(bare))).handle, 0u) << ext;
  }

  Loaded jxl = Load(dir.Write("claim.jxl", test_bytes::ClaimingJxl(60000)));
  EXPECT_TRUE(jxl.identified);
  EXPECT_EQ(jxl.formatInfo.fccIOProc, kJxl);
  EXPECT_EQ(jxl.handle, 0u);
  EXPECT_EQ(Load(dir.Write("small-claim.jxl", test_bytes::ClaimingJxl(300))).handle, 0u) << "no picture data";
}

// A coded picture larger than its item claims is cut to the claim, the
// size that was checked against the memory there is: a few hundred bytes
// can code a flat picture of hundreds of megapixels.
TEST(HeifClaim, ACodedPictureLargerThanItsItemIsCutToTheClaim) {
  TempDir dir;
  for (const char* ext : {"heic", "avif"}) {
    Case plain{"larger", ext, {40, 24, 3, 8}, std::string(ext) == "heic" ? kHeifEnc : kAvifEnc, 0};
    Composition smaller;
    smaller.brand = ext;
    smaller.tiles.push_back(Coded(dir, plain));
    smaller.width = 17;
    smaller.height = 11;
    Loaded img = Load(dir.Write(std::string("smaller.") + ext, ComposeHeif(smaller)));
    EXPECT_NE(img.handle, 0u) << ext;
    EXPECT_EQ(img.Width(), 17u) << ext;
    EXPECT_EQ(img.Height(), 11u) << ext;
  }
}

TEST(Identify, ByContentNotByName) {
  TempDir dir;
  const Case& heic = Named("heic_opaque");
  const Case& avif = Named("avif_opaque");
  const Case& jxl = Named("jxl_opaque");
  struct Named {
    std::vector<uint8_t> bytes;
    FOURCC fcc;
  };
  const Named files[] = {{ReadFile(Make(dir, heic)), kHeic}, {ReadFile(Make(dir, avif)), kAvif},
                         {ReadFile(Make(dir, jxl)), kJxl}};
  for (const Named& f : files) {
    Loaded img = Load(dir.Write("misnamed.png", f.bytes));
    EXPECT_EQ(img.formatInfo.fccIOProc, f.fcc);
    EXPECT_TRUE(img.header);
  }
  // An MP4 video has a file type box too, with brands of its own.
  std::vector<uint8_t> mp4{0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0,
                           'i', 's', 'o', 'm', 'm', 'p', '4', '1'};
  mp4.resize(64, 0);
  EXPECT_EQ(Load(dir.Write("video.heic", mp4)).formatInfo.fccIOProc, FOURCC_DOS);
}

// A loader killed while the file is being decoded stops inside the open
// and leaves no handle behind.
struct OpenJob {
  std::string path;
  std::atomic<bool> opening{false};
  std::atomic<bool> opened{false};
};

void OpenOnThread(void* arg) {
  auto* job = static_cast<OpenJob*>(arg);
  MMIOINFO info{};
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  job->opening = true;
  HMMIO h = mmioOpen(job->path.c_str(), &info, MMIO_READ | MMIO_DENYWRITE);
  job->opened = true;
  mmioClose(h, 0);
}

class KillDuringOpen : public testing::TestWithParam<Case> {};

TEST_P(KillDuringOpen, StopsInsideTheDecode) {
  TempDir dir;
  OpenJob job;
  job.path = Make(dir, GetParam());
  int tid = _beginthread(OpenOnThread, nullptr, 65536, &job);
  ASSERT_GT(tid, 0);
  while (!job.opening) std::this_thread::yield();
  ASSERT_EQ(DosKillThread(static_cast<TID>(tid)), NO_ERROR);
  TID waited = static_cast<TID>(tid);
  ASSERT_EQ(DosWaitThread(&waited, DCWW_WAIT), NO_ERROR);
  EXPECT_FALSE(job.opened);
}

// Large enough that the decode outlasts the kill's way to the thread; the
// JPEG XL file is lossless so that it is fed in many blocks, each with its
// kill point, and decodes for longer than a loaded machine keeps the killing
// thread waiting.
INSTANTIATE_TEST_SUITE_P(
    Formats, KillDuringOpen,
    testing::Values(Case{"big_heic", "heic", {2048, 2048, 3, 8}, "heif-enc -q 90 -p preset=ultrafast {in} -o {out}", kHeic},
                    Case{"big_avif", "avif", {4096, 4096, 3, 8}, "avifenc -s 10 -j all {in} {out}", kAvif},
                    Case{"big_jxl", "jxl", {4096, 4096, 3, 8}, "cjxl {in} {out} -d 0 -e 1", kJxl}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mmio_test
