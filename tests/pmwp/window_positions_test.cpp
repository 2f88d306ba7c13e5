/*
 * Stores and restores a frame window's position through a JSON profile and checks which entries
 * are taken, corrected or refused. Each test gets its own temporary folder, the profile path in
 * PICMOOR_PROFILE and a hidden frame. A profile comes from WinStoreWindowPos or from hand-written
 * text, WinRestoreWindowPos reads it, and the queried position and visibility give the verdict. A
 * successful restore also shows the frame, so a frame still hidden is the sign of a refusal.
 * Coordinates count upward from the lower-left corner.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pmwin/pmwin.h"
#include "pmwp/pmwp.h"

namespace fs = std::filesystem;

namespace {

class WindowPositions : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "picmoor-pos-XXXXXX").string();
    // mkdtemp writes the final name over the X's in the string's own buffer, so pattern holds the
    // real path afterwards.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    root = pattern;
    // The cfg folder is not made here: the store test needs it missing, and WriteEntry makes it
    // when wanted.
    profile = root / "cfg/profile.json";
    setenv("PICMOOR_PROFILE", profile.c_str(), 1);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    frame = MakeFrame(FCF_TITLEBAR);
    ASSERT_NE(frame, 0u);
    RECTL r{};
    ASSERT_TRUE(WinQueryWindowRect(HWND_DESKTOP, &r));
    desk = SIZEL{r.xRight, r.yTop};
  }
  // A hidden frame of 430 x 220 at the lower-left corner: its title bar is
  // its top 20 rows.
  static HWND MakeFrame(ULONG flags) {
    HWND made = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Test", 0, 0, 0, nullptr);
    // Without SWP_SHOW the frame stays hidden, which the tests of refused entries rely on.
    WinSetWindowPos(made, 0, 0, 0, 430, 220, SWP_MOVE | SWP_SIZE);
    return made;
  }
  // The entry is pasted in as it stands, so it must be JSON itself. Opening the stream discards
  // the old profile, and the temporary closes it at the end of the statement, before a restore
  // reads it.
  void WriteEntry(const std::string& entry) {
    fs::create_directories(profile.parent_path());
    std::ofstream(profile) << "{\"Picmoor\": {\"WindowPosition\": " << entry << "}}";
  }
  static SWP PosOf(HWND hwnd) {
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    return swp;
  }
  void TearDown() override {
    WinDestroyWindow(frame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    unsetenv("PICMOOR_PROFILE");
    fs::remove_all(root);
  }
  fs::path root, profile;
  HAB hab = 0;
  HMQ hmq = 0;
  HWND frame = 0;
  SIZEL desk{0, 0};
};

TEST_F(WindowPositions, StoreThenRestoreShowsTheFrameWhereItWas) {
  ASSERT_TRUE(WinSetWindowPos(frame, 0, 40, 50, 430, 220, SWP_MOVE | SWP_SIZE));
  ASSERT_TRUE(WinStoreWindowPos("Picmoor", "WindowPosition", frame));
  ASSERT_TRUE(fs::exists(profile)) << "the missing folder is made";

  // SWP_MOVE alone ignores the two zero sizes: the frame leaves 40, 50 but stays 430 x 220.
  ASSERT_TRUE(WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_MOVE));
  EXPECT_FALSE(WinIsWindowVisible(frame));
  ASSERT_TRUE(WinRestoreWindowPos("Picmoor", "WindowPosition", frame));
  SWP swp = PosOf(frame);
  EXPECT_EQ(swp.x, 40);
  EXPECT_EQ(swp.y, 50);
  EXPECT_EQ(swp.cx, 430);
  EXPECT_EQ(swp.cy, 220);
  EXPECT_TRUE(WinIsWindowVisible(frame));
}

// A frame that its user cannot size has the size its program gives it: the
// profile places it, and a stored size far from that one is no entry.
TEST_F(WindowPositions, FixedFrameTakesOnlyThePlaceOfANearSize) {
  // 10 wider and 6 lower than the frame counts as near, so the place is taken and the size is not.
  WriteEntry(R"({"x": 40, "y": 50, "cx": 440, "cy": 214})");
  ASSERT_TRUE(WinRestoreWindowPos("Picmoor", "WindowPosition", frame));
  SWP swp = PosOf(frame);
  EXPECT_EQ(std::vector<LONG>({swp.x, swp.y, swp.cx, swp.cy}), std::vector<LONG>({40, 50, 430, 220}));

  HWND sizable = MakeFrame(FCF_TITLEBAR | FCF_SIZEBORDER);
  WriteEntry(R"({"x": 40, "y": 50, "cx": 300, "cy": 200})");
  EXPECT_FALSE(WinRestoreWindowPos("Picmoor", "WindowPosition", frame)) << "far from its own size";
  ASSERT_TRUE(WinRestoreWindowPos("Picmoor", "WindowPosition", sizable));
  swp = PosOf(sizable);
  EXPECT_EQ(std::vector<LONG>({swp.x, swp.y, swp.cx, swp.cy}), std::vector<LONG>({40, 50, 300, 200}));
  WriteEntry(R"({"x": 0, "y": 0, "cx": )" + std::to_string(desk.cx + 1) + R"(, "cy": 200})");
  EXPECT_FALSE(WinRestoreWindowPos("Picmoor", "WindowPosition", sizable)) << "wider than the desktop";
  WinDestroyWindow(sizable);
}

// Cut to 32 bits, 4294967726 would become a fitting width of 430, and both 4294967336 and
// -4294967256 would become x = 40. They must be refused before any narrowing.
TEST_F(WindowPositions, SizesTheFrameCannotHaveAndValuesBeyond32BitsAreNoEntry) {
  const char* entries[] = {
      R"({"x": 0, "y": 0, "cx": 1000000, "cy": 1000000})",
      R"({"x": 0, "y": 0, "cx": 2147483647, "cy": 2147483647})",
      R"({"x": 0, "y": 0, "cx": 65536, "cy": 65536})",
      R"({"x": 0, "y": 0, "cx": 0, "cy": 220})",
      R"({"x": 0, "y": 0, "cx": -430, "cy": 220})",
      R"({"x": 0, "y": 0, "cx": 4294967726, "cy": 220})",   // 2^32 + 430
      R"({"x": 4294967336, "y": 50, "cx": 430, "cy": 220})",  // 2^32 + 40
      R"({"x": -4294967256, "y": 50, "cx": 430, "cy": 220})",
      R"({"x": 18446744073709551615, "y": 50, "cx": 430, "cy": 220})",
      R"({"x": 40.5, "y": 50, "cx": 430, "cy": 220})",
  };
  // The same frame serves all entries, so a refusal must leave it untouched for the next one.
  for (const char* entry : entries) {
    WriteEntry(entry);
    EXPECT_FALSE(WinRestoreWindowPos("Picmoor", "WindowPosition", frame)) << entry;
    EXPECT_FALSE(WinIsWindowVisible(frame)) << entry;
    SWP swp = PosOf(frame);
    EXPECT_EQ(std::vector<LONG>({swp.x, swp.y, swp.cx, swp.cy}), std::vector<LONG>({0, 0, 430, 220})) << entry;
  }
}

TEST_F(WindowPositions, PlaceThatLeavesNoPartOfTheTitleBarOnTheDesktopIsMovedOntoIt) {
  const LONG w = desk.cx, h = desk.cy;
  struct Case {
    int64_t x, y;
    LONG toX, toY;
  };
  // The title bar covers rows y + 200 to y + 219. At y = h - 201 its lowest row is h - 1, the last
  // of the desktop; at h - 200 it is outside, and the frame moves down to h - 220. At y = -219 the
  // top row is row 0. In the last case, y plus the height exceeds 32 bits.
  const Case cases[] = {
      {-420, 100, -420, 100},          // ten columns of the title bar show
      {w - 10, 100, w - 10, 100},
      {w, 100, w - 430, 100},
      {-430, 100, 0, 100},
      {100, h - 201, 100, h - 201},    // its lowest row shows
      {100, h - 200, 100, h - 220},
      {100, -219, 100, -219},          // its top row shows, the rest of the frame not
      {100, -220, 100, 0},
      {5000, 5000, w - 430, h - 220},  // a monitor that has gone away
      {-5000, -5000, 0, 0},
      {INT32_MIN, INT32_MAX, 0, h - 220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    WriteEntry(R"({"x": )" + std::to_string(c.x) + R"(, "y": )" + std::to_string(c.y) + R"(, "cx": 430, "cy": 220})");
    ASSERT_TRUE(WinRestoreWindowPos("Picmoor", "WindowPosition", frame));
    SWP swp = PosOf(frame);
    EXPECT_EQ(std::vector<LONG>({swp.x, swp.y, swp.cx, swp.cy}), std::vector<LONG>({c.toX, c.toY, 430, 220}));
  }
}

TEST_F(WindowPositions, NoEntryLeavesTheFrameHidden) {
  const char* profiles[] = {nullptr, "", "{not json", "{\"Picmoor\": {\"WindowPosition\": {\"x\": 1}}}",
                            "{\"Picmoor\": {\"Other\": {\"x\": 1, \"y\": 2, \"cx\": 3, \"cy\": 4}}}"};
  // The null entry stands for no file at all, which is why the folder is removed in each round.
  for (const char* text : profiles) {
    fs::remove_all(root / "cfg");
    if (text) {
      fs::create_directories(root / "cfg");
      std::ofstream(profile) << text;
    }
    EXPECT_FALSE(WinRestoreWindowPos("Picmoor", "WindowPosition", frame)) << (text ? text : "no file");
    EXPECT_FALSE(WinIsWindowVisible(frame));
  }
  // A corrupt profile is replaced by a sound one on the next store.
  ASSERT_TRUE(WinSetWindowPos(frame, 0, 5, 6, 300, 200, SWP_MOVE | SWP_SIZE));
  EXPECT_TRUE(WinStoreWindowPos("Picmoor", "WindowPosition", frame));
  EXPECT_TRUE(WinRestoreWindowPos("Picmoor", "WindowPosition", frame));
}

// The refusal must come before anything is written, so not even an empty profile may appear.
TEST_F(WindowPositions, StaleFrameStoresNothing) {
  EXPECT_FALSE(WinStoreWindowPos("Picmoor", "WindowPosition", 0x7fff1234));
  EXPECT_FALSE(fs::exists(profile));
}

}  // namespace
