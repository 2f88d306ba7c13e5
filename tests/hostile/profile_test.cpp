// The user profile under hostile conditions: missing, empty, corrupt or
// unwritable, two instances ending together, and the forced exit in the
// middle of a decode. The window's place must survive or fall back to the
// default, and the program must never crash over it.
#include <fstream>
#include <thread>

#include "hostile_fixture.h"
#include "hostile_images.h"
#include "image_bytes.h"

namespace hostile {
namespace {

using test_bytes::ReadText;

bool ValidProfile(const fs::path& path) {
  json profile = json::parse(ReadText(path), nullptr, false);
  return profile.is_object();
}

class Profile : public Hostile {
 protected:
  fs::path ProfilePath() const { return root_ / "profile.json"; }

  // Another run of the copy that Start() made, on the profile given: the
  // copy cannot be replaced while an instance runs.
  std::unique_ptr<DriverSession> Launch(const fs::path& profile) {
    DriverOptions options;
    options.exe = (root_ / "bin" / "picmoor").string();
    options.args = {"C:\\pics"};
    options.env = {{"PICMOOR_DRIVES", "C=" + root_.string()}, {"PICMOOR_PROFILE", profile.string()}};
    options.cwd = root_.string();
    auto session = std::make_unique<DriverSession>(options);
    session->Wait();
    return session;
  }

  // Drags the frame by its title bar and returns where it went.
  std::vector<long> MoveFrame(long dx, long dy) {
    std::vector<long> r = FrameRect();
    const long x = r[0] + r[2] / 2, y = r[1] + r[3] - 8;
    Ok("drag 1 " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + dx) + " " +
       std::to_string(y + dy));
    Settle();
    std::vector<long> moved = FrameRect();
    EXPECT_EQ(moved[0], r[0] + dx) << "the drag moved the frame";
    return moved;
  }

  // The context menu's Exit → Force, as the user picks it on the canvas.
  void ForceExit() {
    std::vector<long> r = Rect(FindWindow(Dump(), "Canvas"));
    Ok("click 2 " + std::to_string(r[0] + 80) + " " + std::to_string(r[1] + 80));
    Settle();
    Ok("key x");
    Ok("key f");
  }
};

TEST_F(Profile, MissingEmptyCorruptOrUnwritableGiveTheDefaultPlace) {
  Start();
  const std::vector<long> placeWithout = FrameRect();
  ExpectCleanExit("without a profile");

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"empty", [](const fs::path& p) { std::ofstream(p, std::ios::binary); }},
      {"corrupt", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "{\"Picmoor\": {\"frame\": [1, 2,"; }},
      {"of the wrong kind", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "[1, 2, 3]"; }},
      {"binary", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << std::string("\0\xFF\x01{", 4); }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(ProfilePath());
    c.make(ProfilePath());
    Start();
    ExpectResponsive("started");
    EXPECT_EQ(FrameRect(), placeWithout);
    ExpectCleanExit("ending");
  }
}

TEST_F(Profile, StoredSizesTheFrameCannotHaveGiveTheDefaultPlace) {
  Start();
  const std::vector<long> placeWithout = FrameRect();
  ExpectCleanExit("without a profile");
  const char* entries[] = {
      R"({"x": 0, "y": 0, "cx": 1000000, "cy": 1000000})",
      R"({"x": 0, "y": 0, "cx": 2147483647, "cy": 2147483647})",
      R"({"x": 0, "y": 0, "cx": 20000, "cy": 20000})",
      R"({"x": 0, "y": 0, "cx": 600, "cy": 400})",
      R"({"x": 0, "y": 0, "cx": 4294967726, "cy": 4294967516})",  // 2^32 + 430 and 2^32 + 220
  };
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    std::ofstream(ProfilePath()) << R"({"Picmoor": {"WindowPosition": )" << entry << "}}";
    Start();
    ExpectResponsive("started");
    EXPECT_EQ(FrameRect(), placeWithout);
    ExpectCleanExit("ending");
  }
  // Kept where the user left it, unless that is off the desktop altogether.
  std::ofstream(ProfilePath()) << R"({"Picmoor": {"WindowPosition": {"x": 5000, "y": -3000, "cx": 430, "cy": 220}}})";
  Start();
  ExpectResponsive("started off the desktop");
  EXPECT_EQ(FrameRect(), (std::vector<long>{1024 - 430, 0, 430, 220}));
  ExpectCleanExit("ending");
}

TEST_F(Profile, UnwritableProfileFolderStillEndsCleanly) {
  // Under a regular file no profile can be made, whoever the user is.
  std::ofstream(root_ / "blocker") << "x";
  const fs::path profile = root_ / "blocker" / "profile.json";
  Start();
  const std::vector<long> defaultPlace = FrameRect();
  ExpectCleanExit("first run");
  session_ = Launch(profile);
  ExpectResponsive("on the blocked profile");
  EXPECT_EQ(FrameRect(), defaultPlace);
  MoveFrame(30, -20);
  ExpectCleanExit("storing into the blocked profile");
  EXPECT_FALSE(fs::exists(profile));
}

TEST_F(Profile, TwoInstancesEndingTogetherLeaveAValidProfile) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Start();
    const std::vector<long> first = MoveFrame(40 + round, -10);
    auto firstSession = std::move(session_);
    session_ = Launch(ProfilePath());
    const std::vector<long> second = MoveFrame(-30, 25 + round);
    // Both told to close first, then both waited for: the ends overlap.
    firstSession->Ok("close");
    Ok("close");
    std::thread other([&] { EXPECT_EQ(firstSession->Finish(), 0); });
    ExpectCleanExit("second instance");
    other.join();
    firstSession.reset();
    ASSERT_TRUE(ValidProfile(ProfilePath())) << ReadText(ProfilePath());
    Start();
    const std::vector<long> restored = FrameRect();
    EXPECT_TRUE(restored == first || restored == second) << "restored at " << json(restored).dump();
    ExpectCleanExit("reading the profile");
  }
}

TEST_F(Profile, ForcedExitDuringADecodeStoresThePosition) {
  const std::vector<std::string> extensions = {"bmp", "jpg", "png", "gif", "tif", "webp"};
  for (const std::string& ext : extensions) WriteImage((Pics() / ("big." + ext)).string(), ext, 3000, 2000);
  for (size_t i = 0; i < extensions.size(); ++i) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(extensions[i] + " round " + std::to_string(round));
      fs::remove(ProfilePath());
      Start();
      const std::vector<long> moved = MoveFrame(20 + 5 * round, -15);
      // Select the file, and force the exit while it decodes.
      Ok("key Home");
      for (size_t k = 0; k < i; ++k) Ok("key Down");
      ForceExit();
      ExpectCleanExit("forced");
      ASSERT_TRUE(ValidProfile(ProfilePath())) << ReadText(ProfilePath());
      Start();
      EXPECT_EQ(FrameRect(), moved);
      ExpectCleanExit("after the restart");
    }
  }
}

}  // namespace
}  // namespace hostile
