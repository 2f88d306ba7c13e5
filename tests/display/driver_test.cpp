// The driver protocol on a real process: the demo program on the headless
// display, looked at through dump and screenshot.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "driver_session.h"

namespace {

// ReadPng is expected to give pels as 0xRRGGBB, here for the CLR_ colors the demo paints with.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
constexpr int kDesktopHeight = 768;

// mkdtemp writes the name it made over the X's in place, so pattern itself is the result. An empty
// string tells SetUp that no folder could be made.
std::string TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "driver-test-XXXXXX").string();
  return mkdtemp(pattern.data()) ? pattern : "";
}

// Each test starts a demo process and a folder of its own, so the click counts and typed text of
// one test do not show in the next.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TempDir();
    ASSERT_FALSE(dir.empty());
    session = std::make_unique<DriverSession>(DriverOptions{DRIVER_DEMO, {}, {}, dir});
    session->Settle();
  }
  void TearDown() override {
    // The session goes first, as it was given dir to work with.
    session.reset();
    std::filesystem::remove_all(dir);
  }
  // Returns a copy of the window found, or a null json if there is none. Indexing that null gives
  // null again, so a missing window fails the comparison instead of ending the test program.
  nlohmann::json Window(nlohmann::json& dump, const std::string& cls, int id) {
    nlohmann::json* w = DriverSession::FindWindow(
        dump, [&](const nlohmann::json& j) { return j["class"] == cls && j["id"] == id; });
    return w ? *w : nlohmann::json();
  }
  std::string dir;
  std::unique_ptr<DriverSession> session;
};

TEST_F(Driver, DumpShowsTheWindowTreeFocusAndTitle) {
  nlohmann::json dump = session->Dump();
  EXPECT_EQ(dump["title"], "Demo");
  nlohmann::json frame = Window(dump, "WC_FRAME", 0);
  ASSERT_TRUE(frame.is_object()) << dump.dump(1);
  EXPECT_EQ(frame["rect"], nlohmann::json::array({100, 100, 430, 220}));
  EXPECT_EQ(frame["visible"], true);
  nlohmann::json client = Window(dump, "DemoClient", 0x8008);
  ASSERT_TRUE(client.is_object());
  // Rects are x, y, width and height from the lower-left. The border takes 3 pels a side, so 100
  // becomes 103 and 430 becomes 424; of the height, 220 - 6 - 20 for the title bar leaves 194.
  EXPECT_EQ(client["rect"], nlohmann::json::array({103, 103, 424, 194}));
  EXPECT_TRUE(Window(dump, "WC_TITLEBAR", 0x8003).is_object());
  // Children top to bottom: green was put on top, grey at the bottom.
  std::vector<int> ids;
  for (auto& c : client["children"]) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(client["children"][2]["enabled"], false);
  // The demo activates only the frame; the focus is expected to land on its client.
  EXPECT_EQ(dump["active"], frame["hwnd"]);
  EXPECT_EQ(dump["focus"], client["hwnd"]);
  EXPECT_EQ(dump["clipboard"], nlohmann::json::object());
  for (const char* key : {"sessions", "objects", "drags", "threads", "alarms", "pointer"})
    EXPECT_TRUE(dump.contains(key)) << key;
}

TEST_F(Driver, ScreenshotShowsWindowsInZOrder) {
  const std::string desktop = dir + "/desktop.png";
  ASSERT_EQ(session->Send("screenshot " + desktop), "ok");
  std::vector<uint32_t> pels;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPng(desktop, pels, w, h));
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, kDesktopHeight);
  // PNG rows run from the top, platform coordinates from the bottom: y 120 is row 768 - 1 - 120 =
  // 647.
  auto at = [&](int x, int y) { return pels[static_cast<size_t>(kDesktopHeight - 1 - y) * w + x]; };
  // With the client at (103, 103), red covers x 113 to 173 and y 113 to 153, green x 153 to 213
  // and y 133 to 173. So (120, 120) is red alone and (160, 140) lies in both.
  EXPECT_EQ(at(120, 120), kRed);
  EXPECT_EQ(at(160, 140), kGreen) << "the higher sibling shows where they overlap";
  EXPECT_EQ(at(400, 250), kBlue);
  EXPECT_NE(at(10, 10), kBlue);
  EXPECT_NE(at(300, 310), kBlue) << "the title bar is above the client";

  nlohmann::json dump = session->Dump();
  const unsigned red = Window(dump, "Block", 1)["hwnd"];
  const std::string one = dir + "/red.png";
  ASSERT_EQ(session->Send("screenshot " + one + " " + std::to_string(red)), "ok");
  ASSERT_TRUE(ReadPng(one, pels, w, h));
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 40);
  // The at helper counts from the desktop's height, so this image is indexed directly: the last
  // row starts at 39 * 60. Green overlaps only red's upper right, which leaves this corner free.
  EXPECT_EQ(pels[static_cast<size_t>(h - 1) * w], kRed) << "lower-left corner";
}

TEST_F(Driver, ClicksReachEnabledWindowsAndMovesSetThePointer) {
  session->Ok("click 1 120 120");
  session->Ok("click 1 320 120");  // the disabled block
  session->Wait();
  nlohmann::json dump = session->Dump();
  EXPECT_EQ(Window(dump, "Block", 1)["text"], "1");
  EXPECT_EQ(Window(dump, "Block", 3)["text"], "");
  struct Case {
    int x, y;
    nlohmann::json pointer;
  };
  // The disabled block gets no clicks but still sees moves, hence "wait". 5 is the resource id the
  // demo loaded for green, and the client sets no pointer of its own.
  const Case cases[] = {{320, 120, "wait"}, {160, 140, 5}, {400, 250, "arrow"}};
  for (const Case& c : cases) {
    session->Ok("move " + std::to_string(c.x) + " " + std::to_string(c.y));
    session->Settle();
    EXPECT_EQ(session->Dump()["pointer"], c.pointer) << c.x << "," << c.y;
  }
  // A double click is a click and a double click: the count goes up once.
  session->Ok("dblclick 1 120 120");
  session->Settle();
  dump = session->Dump();
  EXPECT_EQ(Window(dump, "Block", 1)["text"], "2");
}

TEST_F(Driver, DraggingTheTitleBarMovesTheFrame) {
  // Grabs the title bar, which spans y 297 to 317, and moves it by +50, -20: the frame goes from
  // (100, 100) to (150, 80), its client along with it, sizes unchanged.
  session->Ok("drag 1 200 307 250 287");
  session->Settle();
  nlohmann::json dump = session->Dump();
  EXPECT_EQ(Window(dump, "WC_FRAME", 0)["rect"], nlohmann::json::array({150, 80, 430, 220}));
  EXPECT_EQ(Window(dump, "DemoClient", 0x8008)["rect"], nlohmann::json::array({153, 83, 424, 194}));
}

TEST_F(Driver, TypedKeysReachTheFocusAndTheClipboardHoldsText) {
  session->Ok("type ab");
  // ClientProc returns after filling the clipboard without adding the letter, so the text stays
  // "ab".
  session->Ok("key c");
  session->Wait();
  nlohmann::json dump = session->Dump();
  EXPECT_EQ(Window(dump, "DemoClient", 0x8008)["text"], "ab");
  EXPECT_EQ(dump["clipboard"], nlohmann::json({{"text", "copied"}}));
  const std::string file = dir + "/clip.txt";
  ASSERT_EQ(session->Send("clipboard " + file), "ok");
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The demo stores 7 bytes, the closing null included. A null written to the file would make text
  // 7 long and fail here.
  EXPECT_EQ(text, "copied");
}

TEST_F(Driver, BadCommandsAnswerErrorAndTheProgramGoesOn) {
  for (const char* bad : {"", "fly", "move 1", "move 1 2 3", "click 4 1 1", "key NoSuchKey", "screenshot",
                          "screenshot /x.png 99999", "wait x", "suspend 0", "clipboard " })
    EXPECT_EQ(session->Send(bad).rfind("error ", 0), 0u) << "'" << bad << "'";
  EXPECT_EQ(session->Send("clipboard " + dir + "/none").rfind("error ", 0), 0u) << "empty clipboard";
  EXPECT_EQ(session->Dump()["title"], "Demo");
}

TEST_F(Driver, DumpGoesOnWithoutControlFieldsWhileTheWindowsThreadIsBusy) {
  nlohmann::json before = session->Dump();
  EXPECT_EQ(Window(before, "Block", 1)["block"], 1);
  session->Ok("key !");
  // The client sleeps for 4 seconds inside its window procedure, so 200 ms cannot be enough.
  EXPECT_EQ(session->Send("settle 200"), "error timeout");
  nlohmann::json busy = session->Dump();
  nlohmann::json red = Window(busy, "Block", 1);
  ASSERT_TRUE(red.is_object()) << "the window tree is there";
  // "block" is filled in by BlockProc on the sleeping thread, so it has to be missing while the
  // rest of the tree is still reported.
  EXPECT_FALSE(red.contains("block"));
  session->Settle();
  nlohmann::json after = session->Dump();
  EXPECT_EQ(Window(after, "Block", 1)["block"], 1);
}

TEST_F(Driver, TheSystemMenuButtonShowsTheSystemMenu) {
  session->Ok("click 1 110 305");
  session->Settle();
  nlohmann::json dump = session->Dump();
  nlohmann::json* menu = DriverSession::FindWindow(dump, [](const nlohmann::json& w) { return w["class"] == "WC_MENU"; });
  ASSERT_TRUE(menu) << dump.dump(1);
  EXPECT_EQ((*menu)["visible"], true);
  session->Ok("key Newline");  // the close item is selected
  EXPECT_EQ(session->Finish(), 0);
}

TEST_F(Driver, CloseEndsTheProgram) {
  EXPECT_EQ(session->Send("close"), "ok");
  EXPECT_EQ(session->Finish(), 0);
}

// No command is sent: Finish alone must bring the demo's main to its return of 0.
TEST_F(Driver, EndOfInputActsAsClose) { EXPECT_EQ(session->Finish(), 0); }

}  // namespace
