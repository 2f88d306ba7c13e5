// The controls in a real program, worked through the driver protocol.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver_session.h"

namespace {

// Client origin of the demo's frame at (100, 100): 3-pel border, and the
// client is 194 high below the title bar.
constexpr int kClientX = 103, kClientY = 103;
std::string At(int x, int y) { return std::to_string(kClientX + x) + " " + std::to_string(kClientY + y); }

nlohmann::json* ById(nlohmann::json& dump, const std::string& cls, int id) {
  return DriverSession::FindWindow(dump, [&](const nlohmann::json& w) {
    return w.value("class", "") == cls && w.value("id", -1) == id;
  });
}

class ControlsDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<DriverSession>(DriverOptions{CONTROLS_DEMO_EXE, {}, {}, {}});
    session_->Wait();
  }
  void TearDown() override { EXPECT_EQ(session_->Finish(), 0); }
  std::string Title() { return session_->Dump().value("title", ""); }
  std::unique_ptr<DriverSession> session_;
};

TEST_F(ControlsDemo, ControlsShowTheirStateInTheDump) {
  nlohmann::json dump = session_->Dump();
  nlohmann::json* files = ById(dump, "WC_LISTBOX", 105);
  ASSERT_TRUE(files);
  EXPECT_EQ((*files)["items"].size(), 14u);
  EXPECT_EQ((*files)["selection"], 2);
  nlohmann::json* dirs = ById(dump, "WC_LISTBOX", 103);
  ASSERT_TRUE(dirs);
  EXPECT_EQ((*dirs)["items"][0], "\\");
  EXPECT_EQ((*dirs)["items"][1], "folder10");  // sorted in, letter case ignored
  nlohmann::json* drives = ById(dump, "WC_COMBOBOX", 102);
  ASSERT_TRUE(drives);
  EXPECT_EQ((*drives)["text"], "C:");
  EXPECT_EQ((*drives)["items"], nlohmann::json({"C:", "D:", "E:"}));
  nlohmann::json* spin = ById(dump, "WC_SPINBUTTON", 108);
  ASSERT_TRUE(spin);
  EXPECT_EQ((*spin)["values"], nlohmann::json({"Viewer", "Editor"}));
  EXPECT_EQ((*spin)["value"], 0);
}

TEST_F(ControlsDemo, ClicksAndKeysReachTheClient) {
  session_->Ok("click 1 " + At(350, 150 - 16 * 4));  // a row of the file list
  session_->Wait();
  EXPECT_EQ(Title(), "control 105 1");  // LN_SELECT
  session_->Ok("key Newline");
  session_->Wait();
  EXPECT_EQ(Title(), "control 105 5");  // LN_ENTER
  session_->Ok("click 1 " + At(25, 16));  // the Open button
  session_->Wait();
  EXPECT_EQ(Title(), "command 106");
  // The drive box: open by its button, choose the last drive with a click.
  session_->Ok("click 1 " + At(280, 180));
  session_->Wait();
  session_->Ok("click 1 " + At(200, 100 + 70 - 2 - 8 - 32));
  session_->Wait();
  EXPECT_EQ(Title(), "control 102 7");  // CBN_ENTER
  nlohmann::json dump = session_->Dump();
  EXPECT_EQ((*ById(dump, "WC_COMBOBOX", 102))["text"], "E:");
}

TEST_F(ControlsDemo, PopupMenuByMouseAndKeys) {
  session_->Ok("click 2 " + At(60, 150));
  session_->Wait();
  nlohmann::json dump = session_->Dump();
  nlohmann::json* menu = DriverSession::FindWindow(dump, [](const nlohmann::json& w) {
    return w.value("class", "") == "WC_MENU" && w.value("visible", false);
  });
  ASSERT_TRUE(menu);
  EXPECT_EQ((*menu)["items"][0]["text"], "~Open Object");
  EXPECT_EQ(dump["focus"], (*menu)["hwnd"]);
  session_->Ok("key x");  // E~xit
  session_->Wait();
  EXPECT_EQ(Title(), "command 148");
  dump = session_->Dump();
  EXPECT_FALSE(DriverSession::FindWindow(dump, [](const nlohmann::json& w) { return w.value("class", "") == "WC_MENU"; }));
}

TEST_F(ControlsDemo, Screenshot) {
  char dir[] = "/tmp/controls-demo-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string png = std::string(dir) + "/demo.png";
  session_->Ok("click 1 " + At(280, 180));  // the drive box open over the folder list
  session_->Wait();
  session_->Ok("screenshot " + png);
  std::vector<uint32_t> pels;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPng(png, pels, w, h));
  // The file list's selected row (2) is dark blue, the rows above white.
  const int fileListTop = kClientY + 5 + 160 - 2;
  const int row2y = h - 1 - (fileListTop - 8 - 32);
  const int row0y = h - 1 - (fileListTop - 8);
  EXPECT_EQ(pels[row2y * w + kClientX + 380], 0x000080u);
  EXPECT_EQ(pels[row0y * w + kClientX + 380], 0xFFFFFFu);
  if (const char* keep = std::getenv("CONTROLS_DEMO_SCREENSHOT")) {
    std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
