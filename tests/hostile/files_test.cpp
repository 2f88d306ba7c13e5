// Hostile entries in the listed folder: special files, links, names the
// platform finds awkward, huge folders and files that lie about their size.
// Each time the program must keep answering with the right title.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "hostile_fixture.h"
#include "hostile_images.h"
#include "image_bytes.h"

namespace hostile {
namespace {

const std::vector<std::string> kExtensions = {"bmp", "jpg", "png", "gif", "tif", "webp"};

void Link(const std::string& target, const fs::path& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at; }

TEST_F(Hostile, FifosAndDevicesNamedLikeImages) {
  ASSERT_EQ(mkfifo((Pics() / "pipe.png").c_str(), 0600), 0);
  Link("/dev/null", Pics() / "null.bmp");
  Link("/dev/zero", Pics() / "zero.gif");
  // A real character device where this user may make one.
  mknod((Pics() / "device.tif").c_str(), S_IFCHR | 0600, makedev(1, 3));
  // Regular files when listed, special ones by the time they are loaded.
  const std::vector<std::pair<std::string, std::string>> swapped = {
      {"later-pipe.jpg", ""}, {"later-null.png", "/dev/null"}, {"later-zero.bmp", "/dev/zero"}};
  for (const auto& [name, target] : swapped) AddQuadrantImage(name, 16, 16);
  AddQuadrantImage("real.bmp", 16, 16);
  Start();
  ExpectResponsive("listed");
  const size_t listed = FileItems().size();
  EXPECT_GE(listed, swapped.size() + 1);
  for (const auto& [name, target] : swapped) {
    fs::remove(Pics() / name);
    if (target.empty())
      ASSERT_EQ(mkfifo((Pics() / name).c_str(), 0600), 0);
    else
      Link(target, Pics() / name);
  }
  WalkFiles(listed);
  // The loader is not left hanging on them: every thread comes to rest.
  Ok("wait 20000");
  ExpectResponsive("after the loads");
  ExpectCleanExit("after the special files");
}

TEST_F(Hostile, LinkLoopsAndDanglingLinksInTheListsAndSelected) {
  Link("loop.png", Pics() / "loop.png");
  Link("ping.jpg", Pics() / "pong.jpg");
  Link("pong.jpg", Pics() / "ping.jpg");
  Link("missing.bmp", Pics() / "dangling.bmp");
  Link("loopdir", Pics() / "loopdir");
  Link("nowhere", Pics() / "danglingdir");
  Link(".", Pics() / "self");
  // Regular files when listed, links into a loop or to nothing when loaded.
  AddQuadrantImage("later-loop.png", 16, 16);
  AddQuadrantImage("later-dangling.jpg", 16, 16);
  AddQuadrantImage("real.bmp", 16, 16);
  Start();
  ExpectResponsive("listed");
  const size_t listed = FileItems().size();
  EXPECT_GE(listed, 3u);
  fs::remove(Pics() / "later-loop.png");
  Link("later-loop.png", Pics() / "later-loop.png");
  fs::remove(Pics() / "later-dangling.jpg");
  Link("gone.jpg", Pics() / "later-dangling.jpg");
  WalkFiles(listed);
  Ok("wait 20000");
  // The link to the folder itself is a folder to enter, again and again.
  StartEnteringFolder("self");
  Wait();
  StartEnteringFolder("self");
  Wait();
  ExpectResponsive("in the link to itself", "Picmoor - C:\\pics\\self\\self\\*.*");
  ExpectCleanExit("after the links");
}

TEST_F(Hostile, FileRemovedBetweenListingAndLoading) {
  AddQuadrantImage("gone.bmp", 16, 16);
  AddQuadrantImage("kept.bmp", 16, 16);
  Start();
  ASSERT_EQ(FileItems().size(), 2u);
  fs::remove(Pics() / "gone.bmp");
  WalkFiles(2);
  Wait();
  ExpectResponsive("after loading the missing file and the next");
  ExpectCleanExit("after the missing file");
}

TEST_F(Hostile, NamesWithNewlineInvalidUtf8AndFullLength) {
  const std::string longest = std::string(251, 'n') + ".bmp";
  ASSERT_EQ(longest.size(), 255u);
  for (const std::string& name : {std::string("two\nlines.bmp"), std::string("bad\xFF\xFEutf8.bmp"), longest})
    AddQuadrantImage(name, 16, 16);
  Start();
  ExpectResponsive("listed");
  EXPECT_EQ(FileItems().size(), 3u);
  WalkFiles(FileItems().size());
  Wait();
  ExpectResponsive("after loading each");
  ExpectCleanExit("after the names");
}

TEST_F(Hostile, HundredThousandEntriesEnteredAndLeftWhileTyping) {
  const fs::path big = Pics() / "big";
  fs::create_directories(big);
  for (int i = 0; i < 100000; ++i) {
    int fd = open((big / ("f" + std::to_string(i) + ".jpg")).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  Start();
  StartEnteringFolder("big");
  // The user goes on typing while the folder is read.
  for (const char* key : {"key Down", "key Up", "type f9", "key Tab", "key Backtab", "key End", "key Home"})
    Ok(key);
  Ok("wait 120000");
  ExpectResponsive("inside", "Picmoor - C:\\pics\\big\\*.*");
  StartEnteringFolder("..");
  for (const char* key : {"key Down", "type x", "key Home"}) Ok(key);
  Ok("wait 120000");
  ExpectResponsive("back out");
  ExpectCleanExit("after the big folder");
}

TEST_F(Hostile, HeadersClaimingTooMuchAreRefusedWithoutDying) {
  AddFile("wide.bmp", ClaimingBmp(65536, 1));
  AddFile("tall.bmp", ClaimingBmp(1, 65536));
  AddFile("wide.png", ClaimingPng(65536, 1));
  // A bitmap of 60000 × 60000 would take 14 GB; the file has a few KB.
  std::vector<uint8_t> huge = ClaimingPng(60000, 60000);
  ASSERT_LT(huge.size(), 64u * 1024);
  AddFile("huge.png", huge);
  Start();
  WalkFiles(FileItems().size());
  Ok("wait 60000");
  ExpectResponsive("after the claims");
  ExpectCleanExit("after the claims");
}

TEST_F(Hostile, EmptyAndOneByteFilesOfEachFormat) {
  for (const std::string& ext : kExtensions) {
    AddFile("empty." + ext, {});
    AddFile("one." + ext, {static_cast<uint8_t>(ext[0])});
  }
  Start();
  ASSERT_EQ(FileItems().size(), 2 * kExtensions.size());
  WalkFiles(2 * kExtensions.size());
  Wait();
  ExpectResponsive("after the tiny files");
  ExpectCleanExit("after the tiny files");
}



// Hand-made damaged files of the formats read through the newer libraries:
// each one is refused or read as far as it goes, and the program answers.
TEST_F(Hostile, DamagedSvgRawAnimatedWebpAndCompressedOs2Bitmaps) {
  using test_bytes::Put16;
  using test_bytes::Put32;
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  const std::string ns = R"( xmlns="http://www.w3.org/2000/svg")";
  AddFile("cut.svg", text("<svg" + ns + R"( width="300" height="200"><rect width="300" height="2)"));
  AddFile("huge.svg", text("<svg" + ns + R"( width="1e12" height="3"><rect width="9" height="9"/></svg>)"));
  AddFile("bad.svgz", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, '<', 's', 'v', 'g'});
  // A DNG directory claiming 60000 × 60000 raw pels with none after it.
  std::vector<uint8_t> dng = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const std::vector<std::array<uint32_t, 3>> entries = {
      {256, 4, 60000}, {257, 4, 60000}, {258, 3, 16}, {259, 3, 1}, {262, 3, 32803}, {273, 4, 200},
      {277, 3, 1},     {278, 4, 60000}, {279, 4, 0xFFFFFFFF}, {0xC612, 1, 0x00000401}};
  Put16(dng, static_cast<uint32_t>(entries.size()));
  for (const auto& [tag, type, value] : entries) {
    Put16(dng, tag);
    Put16(dng, type);
    Put32(dng, type == 1 ? 4 : 1);
    Put32(dng, value);
  }
  Put32(dng, 0);
  dng.resize(300, 0x55);
  AddFile("forged.dng", dng);
  // An animation's header (canvas 16383 × 16383) and no frame.
  std::vector<uint8_t> webp = {'R', 'I', 'F', 'F'};
  Put32(webp, 4 + 18 + 14);
  for (char c : std::string("WEBPVP8X")) webp.push_back(static_cast<uint8_t>(c));
  Put32(webp, 10);
  webp.insert(webp.end(), {0x02, 0, 0, 0, 0xFE, 0x3F, 0, 0xFE, 0x3F, 0});
  for (char c : std::string("ANIM")) webp.push_back(static_cast<uint8_t>(c));
  Put32(webp, 6);
  webp.insert(webp.end(), {0, 0, 0, 0, 0, 0});
  AddFile("anim.webp", webp);
  // OS/2 2.x headers: Huffman 1D of 65535 × 65535 over noise, RLE24 cut short.
  for (auto [name, bits, compression] : {std::tuple{"fax.bmp", 1u, 3u}, std::tuple{"rle24.bmp", 24u, 4u}}) {
    std::vector<uint8_t> bmp = {'B', 'M'};
    Put32(bmp, 0);
    Put32(bmp, 0);
    Put32(bmp, 14 + 64 + 8);
    Put32(bmp, 64);
    Put32(bmp, 65535);
    Put32(bmp, 65535);
    Put16(bmp, 1);
    Put16(bmp, bits);
    Put32(bmp, compression);
    bmp.resize(14 + 64 + 8, 0);
    for (uint32_t i = 0; i < 4096; ++i) bmp.push_back(static_cast<uint8_t>(i * 2654435761u >> 24));
    AddFile(name, bmp);
  }
  Start();
  WalkFiles(FileItems().size());
  Ok("wait 120000");
  ExpectResponsive("after the damaged files");
  ExpectCleanExit("after the damaged files");
}

// HEIC, AVIF and JPEG XL files made by their encoders, then cut short,
// overwritten in the middle, or made to claim 60000 × 60000 pels: each
// request is answered (the damaged ones without a bitmap) and the program
// goes on answering.
TEST_F(Hostile, DamagedHeifAvifAndJpegXl) {
  const fs::path source = root_ / "source";
  fs::create_directories(source);
  const std::string jpeg = (source / "photo.jpg").string();
  test_bytes::WriteJpeg(jpeg, 96, 64, 85, [](uint32_t y, uint8_t* rgb) {
    for (uint32_t x = 0; x < 96; ++x) {
      rgb[3 * x] = static_cast<uint8_t>(x * 2);
      rgb[3 * x + 1] = static_cast<uint8_t>(y * 4);
      rgb[3 * x + 2] = static_cast<uint8_t>((x ^ y) * 3);
    }
  });
  const std::vector<std::pair<std::string, std::vector<std::string>>> encoders = {
      {"heic", {"heif-enc", "-p", "preset=ultrafast", jpeg, "-o"}},
      {"avif", {"avifenc", "-s", "10", jpeg}},
      {"jxl", {"cjxl", "--lossless_jpeg=0", jpeg}}};
  for (const auto& [ext, command] : encoders) {
    std::vector<std::string> argv = command;
    argv.push_back((source / ("photo." + ext)).string());
    ASSERT_TRUE(test_bytes::RunTool(argv)) << argv[0];
    const std::vector<uint8_t> valid = test_bytes::ReadFile(argv.back());
    AddFile("valid." + ext, valid);
    for (size_t keep : {valid.size() / 4, valid.size() / 2, valid.size() - 10})
      AddFile("cut" + std::to_string(keep) + "." + ext, std::vector<uint8_t>(valid.begin(), valid.begin() + keep));
    std::vector<uint8_t> noisy = valid;
    for (size_t i = noisy.size() / 2; i < noisy.size() / 2 + 64 && i < noisy.size(); ++i)
      noisy[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    AddFile("noisy." + ext, noisy);
    if (ext == "jxl") {
      AddFile("claim.jxl", test_bytes::ClaimingJxl(60000));
      continue;
    }
    // The size property (ispe) of every item, rewritten.
    std::vector<uint8_t> claim = valid;
    const uint8_t ispe[] = {'i', 's', 'p', 'e'};
    for (auto at = claim.begin(); (at = std::search(at, claim.end(), ispe, ispe + 4)) != claim.end(); at += 4)
      if (claim.end() - at >= 16)
        for (int field = 0; field < 2; ++field) {
          auto value = at + 8 + 4 * field;
          value[0] = 0, value[1] = 0, value[2] = 0xEA, value[3] = 0x60;
        }
    AddFile("claim." + ext, claim);
  }
  Start();
  ASSERT_EQ(FileItems().size(), 3u * 6) << "each format: valid, three cut, noisy, claiming";
  WalkFiles(FileItems().size());
  Ok("wait 120000");
  ExpectResponsive("after the damaged files");
  ExpectCleanExit("after the damaged files");
}

}  // namespace
}  // namespace hostile
