#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "pmwin/pmwin.h"
#include "pmwp/pmwp.h"

namespace fs = std::filesystem;

namespace {

class WindowPositions : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "picmoor-pos-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    root = pattern;
    profile = root / "cfg/profile.json";
    setenv("PICMOOR_PROFILE", profile.c_str(), 1);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    ULONG flags = FCF_TITLEBAR;
    frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Test", 0, 0, 0, nullptr);
    ASSERT_NE(frame, 0u);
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
};

TEST_F(WindowPositions, StoreThenRestoreShowsTheFrameWhereItWas) {
  ASSERT_TRUE(WinSetWindowPos(frame, 0, 40, 50, 430, 220, SWP_MOVE | SWP_SIZE));
  ASSERT_TRUE(WinStoreWindowPos("Picmoor", "WindowPosition", frame));
  ASSERT_TRUE(fs::exists(profile)) << "the missing folder is made";

  ASSERT_TRUE(WinSetWindowPos(frame, 0, 0, 0, 100, 100, SWP_MOVE | SWP_SIZE));
  EXPECT_FALSE(WinIsWindowVisible(frame));
  ASSERT_TRUE(WinRestoreWindowPos("Picmoor", "WindowPosition", frame));
  SWP swp{};
  ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
  EXPECT_EQ(swp.x, 40);
  EXPECT_EQ(swp.y, 50);
  EXPECT_EQ(swp.cx, 430);
  EXPECT_EQ(swp.cy, 220);
  EXPECT_TRUE(WinIsWindowVisible(frame));
}

TEST_F(WindowPositions, NoEntryLeavesTheFrameHidden) {
  const char* profiles[] = {nullptr, "", "{not json", "{\"Picmoor\": {\"WindowPosition\": {\"x\": 1}}}",
                            "{\"Picmoor\": {\"Other\": {\"x\": 1, \"y\": 2, \"cx\": 3, \"cy\": 4}}}"};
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

TEST_F(WindowPositions, StaleFrameStoresNothing) {
  EXPECT_FALSE(WinStoreWindowPos("Picmoor", "WindowPosition", 0x7fff1234));
  EXPECT_FALSE(fs::exists(profile));
}

}  // namespace
