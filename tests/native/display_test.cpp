// The native display in this process on the X server, with a host of the
// test's own standing in for the window services, checked with the X
// desktop's tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QUrl>

#include <xcb/xcb.h>

#include "colour_profiles.h"
#include "cursors.h"
#include "display/factories.h"
#include "image_bytes.h"
#include "mmio/mmio.h"
#include "pmwin/pmwin.h"
#include "quiet_host.h"
#include "x_tools.h"

using display::InputEvent;
using namespace native_test;

namespace {

// Stands in for the window services: the display reports user input through Input and may ask for
// the window tree through Dump. Events pile up in arrival order until a test collects them with
// Take, so a test calls Take once before the action it studies, to throw away what setting up the
// window caused.
class RecordingHost : public QuietHost {
 public:
  void Input(const InputEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  nlohmann::json Dump() override { return dump; }

  // Hands over the events so far and leaves the list empty in one step under the lock, so an event
  // arriving meanwhile lands either in this batch or in the next, and is not lost.
  std::vector<InputEvent> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

  // The answer to Dump, set by ShowFrame. The mutex does not cover it, so change it while the
  // display is not running, that is, between pumps.
  nlohmann::json dump = nlohmann::json::object();

 private:
  std::mutex mutex_;
  std::vector<InputEvent> events_;
};

constexpr HWND kFrame = 0x10001;
// Colours are 0xRRGGBB with the top byte zero, the form Rgb gives back, so screen pels compare
// with them directly.
constexpr uint32_t kBorder = 0xff0000, kTitle = 0x0000ff, kLeft = 0x00c000, kRight = 0xffff00;

// Starts a display for each test and gives it one known frame to show. The display does its work
// while the test pumps it, so whatever a test expects from X or from the host needs a Pump,
// PumpFor or Pumper between cause and check.
class NativeDisplayTest : public ::testing::Test {
 protected:
  // A skip here returns before display_ is made, leaving it null. The desktop's size is asked for
  // after Start. The process id in the title keeps FindWindow from matching the window of another
  // test process on the same X server.
  void SetUp() override {
    if (const std::string missing = MissingForXTests(); !missing.empty()) GTEST_SKIP() << missing;
    display_ = display::CreateNativeDisplay();
    display_->Start(&host_);
    desktop_ = display_->DesktopSize();
    title_ = "Native test " + std::to_string(getpid());
  }

  void Pump() { display_->Wait(10); }
  // For the tool helpers to run while they wait for a tool. Tools such as xclip need answers from
  // this very process, which would otherwise stand still until the tool ended. The function keeps
  // a pointer to the fixture and must not outlive it.
  std::function<void()> Pumper() {
    return [this] { Pump(); };
  }
  // Pumps at least until the time is up; as a round may wait 10 ms, it can run slightly over. Use
  // it rather than a plain sleep, which would leave X events unanswered.
  void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) Pump();
  }

  // A 300 × 200 frame with a 4-pel border and a 20-pel title bar, its
  // top-left corner 100 pels from the desktop's top-left; the client's
  // left half is green, its right half yellow.
  RECTL FrameRect() const {
    // The order is left, bottom, right, top, with y counted upwards from the desktop's lower edge.
    // On a desktop 1080 high this is {100, 780, 400, 980}: the top edge, 980, lies 100 below 1080.
    return {100, desktop_.cy - 300, 400, desktop_.cy - 100};
  }

  // Shows the frame with its pels and returns the X window, or 0 if none turned up, which callers
  // must check. The title goes into a search pattern as it stands, so it must hold no characters
  // special to regular expressions.
  unsigned long ShowFrame(const std::string& title) {
    const RECTL r = FrameRect();
    // The tree is in place before the display hears of the frame, so that a Dump during
    // TopLevelChanged already finds the client. Rectangles are x, y, width, height from the lower
    // left: the client is 300 - 8 = 292 wide and 200 - 24 - 4 = 172 high.
    host_.dump = {{"windows",
                   {{{"hwnd", kFrame},
                     {"children",
                      {{{"id", FID_TITLEBAR}, {"rect", {r.xLeft + 4, r.yTop - 24, 292, 20}}},
                       {{"id", FID_CLIENT}, {"rect", {r.xLeft + 4, r.yBottom + 4, 292, 172}}}}}}}}};
    display::TopLevel top;
    top.hwnd = kFrame;
    top.rect = r;
    top.visible = true;
    top.isFrame = true;
    top.title = title;
    display_->TopLevelChanged(top);

    // Pels run from the top row down, unlike the rectangles: rows 4 to 23 are the title bar and
    // rows 24 to 195 the client. The colours change at column 150, which is column 146 of the
    // client, as its left edge is column 4.
    framePels_.assign(300 * 200, kBorder);
    for (int y = 4; y < 24; ++y)
      for (int x = 4; x < 296; ++x) framePels_[y * 300 + x] = kTitle;
    for (int y = 24; y < 196; ++y)
      for (int x = 4; x < 296; ++x) framePels_[y * 300 + x] = x < 150 ? kLeft : kRight;
    // The four numbers after the pels are width, height and stride in pels, then the changed
    // rectangle, here the whole window.
    display_->Present(kFrame, {framePels_.data(), 300, 200, 300, {}}, {0, 0, 300, 200});

    unsigned long window = 0;
    // The window appears some time after the calls above, so this looks for it up to 100 times
    // with 20 ms of pumping before each look, which makes at least two seconds before giving up.
    for (int i = 0; i < 100 && !window; ++i) {
      PumpFor(20);
      window = FindWindow("^" + title + "$", Pumper());
    }
    // Gives the window time to be placed and painted before a test measures it or takes a picture.
    PumpFor(200);
    return window;
  }

  // Takes the whole root window, so positions in the picture are X desktop positions with y
  // downwards. The image is read into memory before the directory goes. If the tool fails, the
  // result is a null image.
  QImage Screenshot() {
    const std::string dir = MakeTempDir();
    const std::string file = dir + "/screen.png";
    RunTool({"import", "-window", "root", file}, Pumper());
    QImage image(QString::fromStdString(file));
    std::filesystem::remove_all(dir);
    return image;
  }

  // The display keeps a pointer to this host. Members are destroyed in reverse order, so with
  // host_ declared first the display goes while its host still exists; keep this order.
  RecordingHost host_;
  std::unique_ptr<display::Display> display_;
  SIZEL desktop_{0, 0};
  std::string title_;
  std::vector<uint32_t> framePels_;
};

// Drops the alpha byte, which a picture without transparency reports as 0xff: 0xff00c000 becomes
// 0x00c000, equal to kLeft.
uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

TEST_F(NativeDisplayTest, FrameShowsItsClientUnderTheFramesTitle) {
  const unsigned long window = ShowFrame(title_);
  ASSERT_NE(window, 0u);
  // The native window covers the client alone, so with the frame's corner at X position (100, 100)
  // its own corner belongs at (100 + 4, 100 + 24) = (104, 124).
  const WindowPlace place = PlaceOf(window, Pumper());
  // The platform's border and title bar are left to the native decorations.
  EXPECT_EQ(place.width, 292);
  EXPECT_EQ(place.height, 172);

  // Where the desktop allowed the platform's place it is there; otherwise
  // the platform heard where the window went.
  const auto events = host_.Take();
  // A window manager may put the window elsewhere. The fixed position is checked when the last
  // event is no such report; the pels below are looked up relative to the real place either way.
  const bool moved = !events.empty() && events.back().kind == InputEvent::Kind::TopLevelMoved;
  if (!moved) {
    EXPECT_EQ(place.x, 104);
    EXPECT_EQ(place.y, 124);
  }

  const QImage screen = Screenshot();
  ASSERT_FALSE(screen.isNull());
  // Samples a grid rather than every pel. The steps fall close on both sides of the colour change
  // at 146: column 140 must still be green and column 147 already yellow.
  for (int y = 0; y < place.height; y += 9) {
    for (int x = 0; x < place.width; x += 7) {
      const uint32_t expected = x < 146 ? kLeft : kRight;
      ASSERT_EQ(Rgb(screen, place.x + x, place.y + y), expected) << x << "," << y;
    }
  }
}

TEST_F(NativeDisplayTest, MovesByTheDesktopAreReportedAsTheFramesNewPlace) {
  const unsigned long window = ShowFrame(title_);
  ASSERT_NE(window, 0u);
  host_.Take();
  // 50 pels right and 30 down, as the native window sees it.
  RunTool({"xdotool", "windowmove", std::to_string(window), "154", "154"}, Pumper());
  PumpFor(200);
  const auto events = host_.Take();
  ASSERT_FALSE(events.empty());
  // Desktop moves may be reported in several steps, so the last event counts. The window goes from
  // (104, 124) to (154, 154); 30 down on the screen makes the platform's y values 30 smaller,
  // since they grow upwards.
  const InputEvent& moved = events.back();
  EXPECT_EQ(moved.kind, InputEvent::Kind::TopLevelMoved);
  EXPECT_EQ(moved.topLevel, kFrame);
  const RECTL before = FrameRect();
  EXPECT_EQ(moved.rect.xLeft, before.xLeft + 50);
  EXPECT_EQ(moved.rect.xRight, before.xRight + 50);
  EXPECT_EQ(moved.rect.yTop, before.yTop - 30);
  EXPECT_EQ(moved.rect.yBottom, before.yBottom - 30);

  // Input follows the window to its new place.
  RunTool({"xdotool", "mousemove", "--window", std::to_string(window), "10", "20", "click", "1"}, Pumper());
  PumpFor(150);
  bool pressed = false;
  for (const auto& e : host_.Take()) {
    if (e.kind != InputEvent::Kind::Press) continue;
    pressed = true;
    // The click is at (10, 20) in the client. The frame adds 4 on the left and 24 on top, and the
    // 1 is there because yTop is exclusive: the top row of pels has y = yTop - 1.
    EXPECT_EQ(e.pt.x, moved.rect.xLeft + 4 + 10);
    EXPECT_EQ(e.pt.y, moved.rect.yTop - 1 - 24 - 20);
  }
  EXPECT_TRUE(pressed);
}

// Plays a platform that lags behind the user: both moves are reported before either is answered.
// An answer that merely repeats a reported place must not move the window, while a place of the
// platform's own must.
TEST_F(NativeDisplayTest, LateAnswersToMovesDoNotPullTheWindowBack) {
  const unsigned long window = ShowFrame(title_);
  ASSERT_NE(window, 0u);
  host_.Take();
  // The user drags the window on, past a place the platform answers late.
  RunTool({"xdotool", "windowmove", std::to_string(window), "150", "150"}, Pumper());
  PumpFor(100);
  RunTool({"xdotool", "windowmove", std::to_string(window), "200", "180"}, Pumper());
  PumpFor(100);
  // The reported rectangles are the frame's, not the client's: the move to (150, 150) comes as
  // xLeft 146 and yTop desktop_.cy - 126. There must be two, or the first answer below would not
  // be out of date.
  std::vector<RECTL> moves;
  for (const auto& e : host_.Take())
    if (e.kind == InputEvent::Kind::TopLevelMoved) moves.push_back(e.rect);
  ASSERT_EQ(moves.size(), 2u);

  display::TopLevel top;
  top.hwnd = kFrame;
  top.visible = true;
  top.isFrame = true;
  top.title = title_;
  // The first answer names the place the window has already left, the second the place where it
  // is. After both, it must still stand at (200, 180).
  for (const RECTL& answer : moves) {
    top.rect = answer;
    display_->TopLevelChanged(top);
    PumpFor(150);
    const WindowPlace place = PlaceOf(window, Pumper());
    EXPECT_EQ(place.x, 200);
    EXPECT_EQ(place.y, 180);
  }

  // A move of the platform's own goes through.
  top.rect = FrameRect();
  display_->TopLevelChanged(top);
  PumpFor(150);
  const WindowPlace place = PlaceOf(window, Pumper());
  EXPECT_EQ(place.x, 104);
  EXPECT_EQ(place.y, 124);
}

TEST_F(NativeDisplayTest, UncoveredItShowsItsPelsAgain) {
  const unsigned long window = ShowFrame(title_);
  ASSERT_NE(window, 0u);
  const WindowPlace place = PlaceOf(window, Pumper());
  {
    // Another program's window over ours, then gone.
    const std::string dir = MakeTempDir();
    const std::string coverTitle = "Cover " + std::to_string(getpid());
    // The cover lives as long as this block: leaving it destroys the Program and uncovers the
    // frame. No Present follows, so the pels seen afterwards must come from what the display was
    // given before.
    Program cover({DROP_TARGET, coverTitle, std::to_string(place.x), std::to_string(place.y), dir + "/none"}, {});
    unsigned long coverWindow = 0;
    for (int i = 0; i < 100 && !coverWindow; ++i) {
      PumpFor(20);
      coverWindow = FindWindow("^" + coverTitle + "$", Pumper());
    }
    ASSERT_NE(coverWindow, 0u);
    PumpFor(300);
    EXPECT_NE(Rgb(Screenshot(), place.x + 10, place.y + 10), kLeft) << "not covered";
    std::filesystem::remove_all(dir);
  }
  PumpFor(300);
  const QImage screen = Screenshot();
  // Column 10 lies left of the colour change at 146 and column 190 right of it, so both halves of
  // the client are seen to return.
  EXPECT_EQ(Rgb(screen, place.x + 10, place.y + 10), kLeft);
  EXPECT_EQ(Rgb(screen, place.x + 190, place.y + 150), kRight);
}

// Names with a system shape become that shape; an image of its own becomes a bitmap cursor. Qt
// counts the hot spot from the top, so yHot 2 in a height of 4 becomes 4 - 1 - 2 = 1.
TEST_F(NativeDisplayTest, PointersBecomeCursorsWithTheirHotSpots) {
  display::PointerImage wait;
  wait.name = "wait";
  EXPECT_EQ(display::native::MakeCursor(wait).shape(), Qt::WaitCursor);
  display::PointerImage arrow;
  arrow.name = "arrow";
  EXPECT_EQ(display::native::MakeCursor(arrow).shape(), Qt::ArrowCursor);

  // 4 × 4: opaque red top row, the rest transparent; hot spot one pel from
  // the left and one row below the top (y from the lower left: 2).
  display::PointerImage own;
  own.name = "121";
  own.width = own.height = 4;
  own.xHot = 1;
  own.yHot = 2;
  own.argb.assign(16, 0);
  // Pointer pels carry alpha in the top byte, unlike the frame's: 0xffff0000 is opaque red, and
  // the zeros from assign are fully transparent.
  for (int x = 0; x < 4; ++x) own.argb[x] = 0xffff0000;
  const QCursor cursor = display::native::MakeCursor(own);
  EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
  EXPECT_EQ(cursor.hotSpot(), QPoint(1, 1));
  const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(4, 4));
  EXPECT_EQ(image.pixel(2, 0), 0xffff0000u);
  EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);

  // At the scale 2: twice the pixels, the same size and hot spot on the screen.
  const QCursor scaled = display::native::MakeCursor(own, display::Scale::FromFactor(2));
  EXPECT_EQ(scaled.pixmap().devicePixelRatio(), 2.0);
  EXPECT_EQ(scaled.hotSpot(), QPoint(1, 1));
  const QImage device = scaled.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(device.size(), QSize(8, 8));
  // At scale 2 each row of the image fills two device rows. Device row 1 still belongs to the red
  // top row, while row 2 is the start of the transparent second one.
  EXPECT_EQ(device.pixel(5, 1), 0xffff0000u);
  EXPECT_EQ(qAlpha(device.pixel(5, 2)), 0);
}

TEST_F(NativeDisplayTest, TitleFollowsTheFramesText) {
  ASSERT_NE(ShowFrame(title_), 0u);
  display::TopLevel top;
  top.hwnd = kFrame;
  top.rect = FrameRect();
  top.visible = true;
  top.isFrame = true;
  top.title = title_ + " - C:\\home";
  display_->TopLevelChanged(top);
  PumpFor(100);
  // The .* stands for the backslash, which would need escaping in a pattern. The search after it
  // is anchored at both ends, so it would find a window that had kept the old title.
  EXPECT_NE(FindWindow("^" + title_ + " - C:.*home$", Pumper()), 0u);
  EXPECT_EQ(FindWindow("^" + title_ + "$", Pumper()), 0u);
}

TEST_F(NativeDisplayTest, PresentRepaintsOnlyWhatChanged) {
  const unsigned long window = ShowFrame(title_);
  ASSERT_NE(window, 0u);
  // Blue in a 10 × 10 square at the client's lower-left corner, in window
  // coordinates (origin lower left): pels (4..13, 186..195).
  for (int y = 186; y < 196; ++y)
    for (int x = 4; x < 14; ++x) framePels_[y * 300 + x] = kTitle;
  // The rectangle is left, bottom, right, top from the lower left with right and top exclusive: y
  // 4 to 14 in a height of 200 are rows 200 - 14 = 186 up to, not including, 196.
  display_->Present(kFrame, {framePels_.data(), 300, 200, 300, {}}, {4, 4, 14, 14});
  PumpFor(200);
  const WindowPlace place = PlaceOf(window, Pumper());
  const QImage screen = Screenshot();
  // Row height - 5 of the client is 167, row 191 of the frame, inside the blue square. Client
  // column 5 is frame column 9, inside as well; column 15 is frame column 19, beyond the square's
  // last column 13.
  EXPECT_EQ(Rgb(screen, place.x + 5, place.y + place.height - 5), kTitle);
  EXPECT_EQ(Rgb(screen, place.x + 15, place.y + place.height - 5), kLeft);
}

TEST_F(NativeDisplayTest, MouseButtonsAndMovesArriveAtDesktopPoints) {
  const unsigned long window = ShowFrame(title_);
  ASSERT_NE(window, 0u);
  host_.Take();
  // X counts the middle button as 2 and the right one as 3; the platform has them the other way
  // round, so the last two pairs are crossed.
  struct Case {
    const char* xButton;
    int button;
  } cases[] = {{"1", 1}, {"3", 2}, {"2", 3}};
  for (const auto& c : cases) {
    RunTool({"xdotool", "mousemove", "--window", std::to_string(window), "10", "20", "click", c.xButton}, Pumper());
    PumpFor(150);
    const auto events = host_.Take();
    // Moving the pointer before the click makes Move events too, which are left out here so that
    // exactly one press and one release remain.
    std::vector<InputEvent> buttons;
    for (const auto& e : events)
      if (e.kind == InputEvent::Kind::Press || e.kind == InputEvent::Kind::Release) buttons.push_back(e);
    ASSERT_EQ(buttons.size(), 2u) << "X button " << c.xButton;
    EXPECT_EQ(buttons[0].kind, InputEvent::Kind::Press);
    EXPECT_EQ(buttons[1].kind, InputEvent::Kind::Release);
    for (const auto& e : buttons) {
      EXPECT_EQ(e.button, c.button);
      EXPECT_EQ(e.pt.x, FrameRect().xLeft + 4 + 10);
      EXPECT_EQ(e.pt.y, FrameRect().yTop - 1 - 24 - 20);
    }
  }
  // A double click is two presses, each with its release: the platform makes
  // the double click itself.
  RunTool({"xdotool", "click", "--repeat", "2", "--delay", "100", "1"}, Pumper());
  PumpFor(150);
  std::vector<InputEvent::Kind> doubleClick;
  for (const auto& e : host_.Take())
    if (e.kind == InputEvent::Kind::Press || e.kind == InputEvent::Kind::Release) doubleClick.push_back(e.kind);
  EXPECT_EQ(doubleClick, (std::vector{InputEvent::Kind::Press, InputEvent::Kind::Release, InputEvent::Kind::Press,
                                      InputEvent::Kind::Release}));

  RunTool({"xdotool", "mousemove", "--window", std::to_string(window), "30", "40"}, Pumper());
  PumpFor(150);
  const auto moves = host_.Take();
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().kind, InputEvent::Kind::Move);
  EXPECT_EQ(moves.back().pt.x, FrameRect().xLeft + 4 + 30);
  EXPECT_EQ(moves.back().pt.y, FrameRect().yTop - 1 - 24 - 40);

  RunTool({"xdotool", "click", "4"}, Pumper());  // wheel away from the user
  PumpFor(150);
  const auto wheel = host_.Take();
  // X sends the wheel as a press and release of button 4. Together they must make a single Wheel
  // event and no button events; as the pointer rests, no move joins them.
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_EQ(wheel[0].kind, InputEvent::Kind::Wheel);
  EXPECT_EQ(wheel[0].wheel, 1);
}

TEST_F(NativeDisplayTest, KeysArriveWithVirtualKeysAndCharacters) {
  const unsigned long window = ShowFrame(title_);
  ASSERT_NE(window, 0u);
  // Keys go to the window with the X focus, so it is set first, and the events this causes are
  // thrown away before typing starts.
  RunTool({"xdotool", "windowfocus", "--sync", std::to_string(window)}, Pumper());
  PumpFor(100);
  host_.Take();
  RunTool({"xdotool", "key", "--delay", "20", "Tab", "shift+Tab", "Return", "KP_Enter", "space", "a", "shift+b",
           "Escape", "F5", "Delete", "alt+x", "eacute", "ctrl+c"},
          Pumper());
  PumpFor(200);
  // What each key above must give, in the same order: virtual key, character and shift state.
  // Space has both a virtual key and a character. With Ctrl or Alt held the character stays the
  // plain letter, so ctrl+c gives 'c' and not a control code.
  struct Expected {
    USHORT vk;
    uint32_t ch;
    ULONG kc;
  } expected[] = {
      {VK_TAB, 0, 0},       {VK_BACKTAB, 0, KC_SHIFT}, {VK_NEWLINE, 0, 0},     {VK_ENTER, 0, 0},
      {VK_SPACE, ' ', 0},   {0, 'a', 0},               {0, 'B', KC_SHIFT},     {VK_ESC, 0, 0},
      {VK_F5, 0, 0},        {VK_DELETE, 0, 0},         {0, 'x', KC_ALT},       {0, 0xe9, 0},
      {0, 'c', KC_CTRL},
  };
  std::vector<InputEvent> downs;
  // Combinations such as shift+Tab also press the modifier itself. Those presses and all releases
  // are dropped, which leaves one entry for each of the 13 keys sent.
  for (const auto& e : host_.Take())
    if (e.kind == InputEvent::Kind::Key && e.down && e.vk != VK_SHIFT && e.vk != VK_ALT && e.vk != VK_CTRL)
      downs.push_back(e);
  ASSERT_EQ(downs.size(), std::size(expected));
  for (size_t i = 0; i < downs.size(); ++i) {
    EXPECT_EQ(downs[i].vk, expected[i].vk) << i;
    EXPECT_EQ(downs[i].ch, expected[i].ch) << i;
    EXPECT_EQ(downs[i].kcShift, expected[i].kc) << i;
  }
}

// X normally repeats a held key as pairs of release and press. The platform must see the repeated
// presses but only the one real release, at the end of the 1.2 seconds.
TEST_F(NativeDisplayTest, AHeldKeyRepeatsAsPressesOnly) {
  const unsigned long window = ShowFrame(title_);
  ASSERT_NE(window, 0u);
  RunTool({"xdotool", "windowfocus", "--sync", std::to_string(window)}, Pumper());
  PumpFor(100);
  host_.Take();
  RunTool({"xdotool", "keydown", "Right", "sleep", "1.2", "keyup", "Right"}, Pumper());
  PumpFor(200);
  int downs = 0, ups = 0;
  for (const auto& e : host_.Take()) {
    if (e.kind != InputEvent::Kind::Key || e.vk != VK_RIGHT) continue;
    (e.down ? downs : ups)++;
  }
  if (downs < 2) GTEST_SKIP() << "the X server does not repeat keys";
  EXPECT_EQ(ups, 1);
}

TEST_F(NativeDisplayTest, EndClosesEveryWindowMenusIncludedAndTheApplication) {
  ASSERT_NE(ShowFrame(title_), 0u);
  display::TopLevel menu;
  menu.hwnd = 0x10002;
  menu.rect = {150, desktop_.cy - 250, 250, desktop_.cy - 150};
  menu.visible = true;
  menu.isPopup = true;
  display_->TopLevelChanged(menu);
  PumpFor(200);
  display_->End();
  EXPECT_EQ(QGuiApplication::instance(), nullptr);
  // No Pumper from here on: the display has ended and has no events left to answer.
  EXPECT_EQ(FindWindow("^" + title_ + "$"), 0u);
  // Whatever comes late finds nothing to touch.
  display_->Wake();
  display_->TopLevelChanged(menu);
  display_->Wait(10);
}

TEST_F(NativeDisplayTest, CloseFromTheDesktopAsksThePlatform) {
  const unsigned long window = ShowFrame(title_);
  ASSERT_NE(window, 0u);
  host_.Take();
  // Closing is a request: the host gets one Close event naming the frame, and the window must
  // still be found until TopLevelDestroyed takes it away.
  RequestClose(window);
  PumpFor(200);
  const auto events = host_.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, InputEvent::Kind::Close);
  EXPECT_EQ(events[0].topLevel, kFrame);
  // The window stays until the platform destroys it.
  EXPECT_NE(FindWindow("^" + title_ + "$", Pumper()), 0u);
  display_->TopLevelDestroyed(kFrame);
  PumpFor(100);
  EXPECT_EQ(FindWindow("^" + title_ + "$", Pumper()), 0u);
}

// While a menu is up, clicks anywhere on the desktop must come to the host, the release included
// even though the menu is hidden between press and release.
TEST_F(NativeDisplayTest, AClickOutsideAMenuReachesThePlatform) {
  ASSERT_NE(ShowFrame(title_), 0u);
  constexpr HWND kMenu = 0x10002;
  display::TopLevel menu;
  menu.hwnd = kMenu;
  // On the screen the menu covers (150, 150) to (249, 249), over the frame's client. Its centre
  // (200, 200) shows the menu's blue now and, being client column 96, green once the menu is gone.
  menu.rect = {150, desktop_.cy - 250, 250, desktop_.cy - 150};  // 100 × 100
  menu.visible = true;
  menu.isPopup = true;
  display_->TopLevelChanged(menu);
  std::vector<uint32_t> pels(100 * 100, kTitle);
  display_->Present(kMenu, {pels.data(), 100, 100, 100, {}}, {0, 0, 100, 100});
  PumpFor(300);
  const QImage screen = Screenshot();
  EXPECT_EQ(Rgb(screen, 150 + 50, 150 + 50), kTitle);
  host_.Take();

  // Outside the menu, on nothing of the program's. The platform closes the
  // menu on the press; X then has nowhere to send the release.
  RunTool({"xdotool", "mousemove", "600", "600", "mousedown", "1"}, Pumper());
  PumpFor(200);
  menu.visible = false;
  display_->TopLevelChanged(menu);
  PumpFor(100);
  RunTool({"xdotool", "mouseup", "1"}, Pumper());
  PumpFor(200);
  std::vector<InputEvent> buttons;
  // Both events must carry the real pointer position, turned to the platform's direction: X row
  // 600 is y = desktop_.cy - 1 - 600.
  for (const auto& e : host_.Take())
    if (e.kind == InputEvent::Kind::Press || e.kind == InputEvent::Kind::Release) buttons.push_back(e);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].kind, InputEvent::Kind::Press);
  EXPECT_EQ(buttons[1].kind, InputEvent::Kind::Release);
  for (const auto& e : buttons) {
    EXPECT_EQ(e.button, 1);
    EXPECT_EQ(e.pt.x, 600);
    EXPECT_EQ(e.pt.y, desktop_.cy - 1 - 600);
  }
  EXPECT_EQ(Rgb(Screenshot(), 150 + 50, 150 + 50), kLeft);
}

// The three arguments are text, bitmap and file name, null for what is not there. Each call
// replaces the previous offer. xclip fetches the data from this process, so it must be pumped
// while xclip runs.
TEST_F(NativeDisplayTest, ClipboardOffersTextAndPng) {
  const std::string text = "C:\\home\\ann\\Pictures\\b\xc3\xa4r.jpg";
  display_->ClipboardChanged(&text, nullptr, nullptr);
  const ToolResult asText = RunTool({"xclip", "-selection", "clipboard", "-o"}, Pumper());
  EXPECT_EQ(asText.exitCode, 0);
  EXPECT_EQ(asText.out, text);
  const ToolResult textTargets = RunTool({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, Pumper());
  EXPECT_EQ(textTargets.out.find("text/uri-list"), std::string::npos) << textTargets.out;

  // A text naming a file offers the file too, for file managers.
  const std::string file = "/home/ann/Pictures/b\xc3\xa4r one.jpg";
  display_->ClipboardChanged(&text, nullptr, &file);
  EXPECT_EQ(RunTool({"xclip", "-selection", "clipboard", "-o"}, Pumper()).out, text);
  // The name's UTF-8 bytes and its space are percent-encoded. In text/uri-list the line ends with
  // CR LF; the file managers' format has the word copy on a line of its own and no line end after
  // the address.
  const std::string uri = "file:///home/ann/Pictures/b%C3%A4r%20one.jpg";
  EXPECT_EQ(RunTool({"xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"}, Pumper()).out, uri + "\r\n");
  EXPECT_EQ(RunTool({"xclip", "-selection", "clipboard", "-o", "-t", "x-special/gnome-copied-files"}, Pumper()).out,
            "copy\n" + uri);

  // 3 × 2 pels, top row first: red green blue / white black grey.
  const std::vector<uint32_t> pels{0xff0000, 0x00ff00, 0x0000ff, 0 /*stride pad*/,
                                   0xffffff, 0x000000, 0x808080, 0};
  // Width 3, height 2, stride 4: the second row starts at pels[4], and the fourth pel of each row
  // is padding that must not show up in the PNG.
  const display::Pels bitmap{pels.data(), 3, 2, 4, {}};
  display_->ClipboardChanged(nullptr, &bitmap, nullptr);
  const ToolResult targets = RunTool({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, Pumper());
  EXPECT_NE(targets.out.find("image/png"), std::string::npos) << targets.out;
  const ToolResult png = RunTool({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"}, Pumper());
  QImage image;
  ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.out.data()), static_cast<int>(png.out.size()), "PNG"));
  ASSERT_EQ(image.size(), QSize(3, 2));
  const uint32_t expected[2][3] = {{0xff0000, 0x00ff00, 0x0000ff}, {0xffffff, 0x000000, 0x808080}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Rgb(image, x, y), expected[y][x]) << x << "," << y;
}

TEST_F(NativeDisplayTest, DraggedFilesReachADropTargetAsFileUris) {
  const unsigned long window = ShowFrame(title_);
  ASSERT_NE(window, 0u);
  const std::string dir = MakeTempDir();
  // The space and the # have to be escaped in the URI. An unescaped # would start a fragment, and
  // toLocalFile would cut the name short there.
  const std::string file = dir + "/a picture #1.png";
  std::ofstream(file) << "x";
  const std::string dropped = dir + "/dropped.txt";
  const std::string targetTitle = "Drop target " + std::to_string(getpid());
  Program target({DROP_TARGET, targetTitle, "700", "100", dropped}, {});
  unsigned long targetWindow = 0;
  for (int i = 0; i < 100 && !targetWindow; ++i) {
    PumpFor(20);
    targetWindow = FindWindow("^" + targetTitle + "$", Pumper());
  }
  ASSERT_NE(targetWindow, 0u) << target.Stderr();
  PumpFor(200);

  // The drag starts with the button held on the window, as after the
  // platform's own drag gesture.
  RunTool({"xdotool", "mousemove", "--window", std::to_string(window), "50", "50", "mousedown", "2"}, Pumper());
  PumpFor(100);
  // DragFiles below holds this thread until the drag is over, so the user's hand needs a thread of
  // its own, with no Pumper since the display belongs to this one. The first sleep lets the drag
  // begin before the pointer moves. No ASSERT may stand before the join: returning with the thread
  // unjoined would end the process.
  std::thread user([] {
    RunTool({"xdotool", "sleep", "0.3", "mousemove", "720", "150", "sleep", "0.2", "mousemove", "760", "200", "sleep",
             "0.3", "mouseup", "2"});
  });
  display::PointerImage pointer;
  pointer.name = "120";
  pointer.width = pointer.height = 16;
  pointer.xHot = pointer.yHot = 8;
  pointer.argb.assign(16 * 16, 0xff000000);
  const bool accepted = display_->DragFiles({file}, pointer, 2);
  user.join();
  EXPECT_TRUE(accepted);
  // The target fetches the data after the drop: keep answering it.
  for (int i = 0; i < 250 && target.Running(); ++i) PumpFor(20);
  EXPECT_EQ(target.Wait(100), 0) << target.Stderr();

  std::ifstream in(dropped);
  std::string uri;
  std::getline(in, uri);
  // getline removes the line feed but leaves the carriage return of a URI list's CR LF ending.
  if (!uri.empty() && uri.back() == '\r') uri.pop_back();
  EXPECT_EQ(uri.rfind("file://", 0), 0u) << uri;
  EXPECT_EQ(QUrl(QString::fromStdString(uri)).toLocalFile().toStdString(), file);
  std::filesystem::remove_all(dir);
}

// The desktop's side is played by stand-ins for gdbus and xdg-open that
// write down how they were called.
TEST_F(NativeDisplayTest, DesktopObjectsGoToTheFileManagerOrTheDefaultApplication) {
  const std::string dir = MakeTempDir();
  const std::string bin = dir + "/bin", log = dir + "/calls.log", object = dir + "/it's here";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(object);
  // Writes a shell script that appends one line to the log for each call, its own path and then
  // every argument followed by '|', and ends with the given status. The bars show where one
  // argument stops, so wrong splitting or quoting is visible.
  auto standIn = [&](const std::string& name, const std::string& exit) {
    std::ofstream(bin + "/" + name) << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s|' \"$a\"; done >> '" << log
                                    << "'\necho >> '" << log << "'\nexit " << exit << "\n";
    std::filesystem::permissions(bin + "/" + name, std::filesystem::perms::owner_all);
  };
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
  // Waits until the log holds the wanted number of lines, for about five seconds at most, then
  // returns them and removes the log, so that the next step counts from zero.
  auto calls = [&](size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 250; ++i) {
      PumpFor(20);
      lines.clear();
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
    }
    PumpFor(200);  // nothing more comes
    std::filesystem::remove(log);
    return lines;
  };
  // Only the space is escaped; the apostrophe may stand in a URI. In the gdbus argument, however,
  // it sits inside a quoted string and needs a backslash. The directory goes in unescaped, so its
  // path must hold nothing that needs escaping.
  const std::string uri = "file://" + dir + "/it's%20here";
  standIn("xdg-open", "0");

  standIn("gdbus", "0");
  EXPECT_TRUE(display_->OpenObject(object, 2));  // settings
  auto lines = calls(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], bin + "/gdbus|call|--session|--dest|org.freedesktop.FileManager1|--object-path|"
                      "/org/freedesktop/FileManager1|--method|org.freedesktop.FileManager1.ShowItemProperties|['" +
                          std::string("file://") + dir + "/it\\'s%20here']|''|");

  // With gdbus failing, the same request must go on to xdg-open: two calls, in this order. The
  // default view after it goes to xdg-open without trying gdbus.
  standIn("gdbus", "1");  // no file manager on the bus
  EXPECT_TRUE(display_->OpenObject(object, 101));  // tree view
  lines = calls(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("org.freedesktop.FileManager1.ShowFolders|"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], bin + "/xdg-open|" + uri + "|");

  EXPECT_TRUE(display_->OpenObject(object, 0));  // the default view
  lines = calls(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], bin + "/xdg-open|" + uri + "|");

  EXPECT_FALSE(display_->OpenObject(dir + "/missing", 0));
  EXPECT_TRUE(calls(0).empty());
  setenv("PATH", path.c_str(), 1);
  std::filesystem::remove_all(dir);
}

TEST_F(NativeDisplayTest, WakeEndsAWaitFromAnotherThread) {
  // Works off what starting up left behind, so that it does not end the long Wait early.
  PumpFor(100);
  std::thread waker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    display_->Wake();
  });
  const auto start = std::chrono::steady_clock::now();
  display_->Wait(60000);
  const auto waited = std::chrono::steady_clock::now() - start;
  waker.join();
  // Half the 60 second timeout: a Wait that Wake did not end fails clearly, while a slow machine
  // still passes.
  EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST_F(NativeDisplayTest, WaitingUsesNoProcessorTime) {
  PumpFor(100);
  timespec before{}, after{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) display_->Wait(1000);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  // The difference in nanoseconds may be negative and still adds up: from 2 s 900 ms to 3 s 100 ms
  // is 1 - 0.8 = 0.2 seconds.
  const double used = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
  // A polling loop would burn the whole half second.
  EXPECT_LT(used, 0.1);
}

}  // namespace

// The screen's colour profile, as a colour manager sets it on the root
// window, is what image I/O converts to, and follows the property.
class ScreenProfile : public NativeDisplayTest {
 protected:
  // The skip in the base class leaves only that function, hence the check. The property is set
  // over a connection of the test's own, separate from the display's, as another program would do
  // it.
  void SetUp() override {
    NativeDisplayTest::SetUp();
    if (IsSkipped()) return;
    x_ = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x_));
    root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
    static const char kName[] = "_ICC_PROFILE";
    // The 0 lets the server create the atom if it does not exist yet. The length leaves out the
    // closing zero byte, and the reply belongs to the caller, who frees it.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, sizeof kName - 1, kName), nullptr);
    ASSERT_TRUE(atom);
    atom_ = atom->atom;
    std::free(atom);
    dir_ = MakeTempDir();
    // An untagged picture: sRGB, so it changes only on a screen that is not.
    test_bytes::PngSpec png;
    png.width = 1;
    png.height = 1;
    png.rows = {{200, 120, 40}};
    test_bytes::WritePng(dir_ + "/plain.png", png);
  }
  // Runs after a skipped SetUp as well, when x_ is null and dir_ empty, so both are tested. The
  // root window outlives this process, so the profile must be removed from it; the pumping lets
  // the display hear of that.
  void TearDown() override {
    if (x_) {
      xcb_delete_property(x_, root_, atom_);
      xcb_flush(x_);
      PumpFor(200);
      xcb_disconnect(x_);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // An empty profile removes the property. The data goes as 8-bit items, so the count is in bytes.
  // No reply is awaited, and without the flush the request could stay in xcb's buffer.
  void SetProperty(const std::vector<uint8_t>& icc) {
    if (icc.empty()) {
      xcb_delete_property(x_, root_, atom_);
    } else {
      xcb_change_property(x_, XCB_PROP_MODE_REPLACE, root_, atom_, XCB_ATOM_CARDINAL, 8,
                          static_cast<uint32_t>(icc.size()), icc.data());
    }
    xcb_flush(x_);
  }

  // The picture's one pel as image I/O delivers it: R, G, B.
  std::vector<int> Loaded() {
    const std::string path = dir_ + "/plain.png";
    MMIOINFO info{};
    info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
    HMMIO h = mmioOpen(path.c_str(), &info, MMIO_READ);
    if (!h) return {};
    MMIMAGEHEADER header{};
    LONG got = 0;
    // One pel of three bytes, with room for a row padded to a multiple of four. The bytes come as
    // blue, green, red and are turned round below. Any failure returns an empty vector, which
    // Becomes takes as no match.
    uint8_t row[4] = {};
    std::vector<int> pel;
    if (mmioGetHeader(h, &header, sizeof header, &got, 0, 0) == MMIO_SUCCESS &&
        mmioRead(h, reinterpret_cast<PCHAR>(row), sizeof row) > 0)
      pel = {row[2], row[1], row[0]};
    mmioClose(h, 0);
    return pel;
  }

  // Waits, answering the X server, until the pel is within 2 of `want`.
  bool Becomes(const std::vector<int>& want) {
    for (int i = 0; i < 200; ++i) {
      PumpFor(20);
      const std::vector<int> pel = Loaded();
      if (pel.size() == 3 && std::abs(pel[0] - want[0]) <= 2 && std::abs(pel[1] - want[1]) <= 2 &&
          std::abs(pel[2] - want[2]) <= 2)
        return true;
    }
    return false;
  }

  xcb_connection_t* x_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t atom_ = 0;
  std::string dir_;
};

TEST_F(ScreenProfile, ImagesComeInTheScreensColours) {
  const std::string p3 = dir_ + "/p3.icc";
  test_bytes::SaveFile(p3, test_colour::DisplayP3Profile());
  const std::vector<std::vector<int>> plain = {{200, 120, 40}};
  // The expected colours come from a separate converter, given the same sRGB pel and the same
  // profile file that is then set on the root window.
  auto onAdobe = test_colour::Transicc("*sRGB", test_colour::kAdobeRgbFile, plain);
  auto onP3 = test_colour::Transicc("*sRGB", p3, plain);
  ASSERT_EQ(onAdobe.size(), 1u);
  ASSERT_EQ(onP3.size(), 1u);

  SetProperty(test_bytes::ReadFile(test_colour::kAdobeRgbFile));
  EXPECT_TRUE(Becomes({onAdobe[0][0], onAdobe[0][1], onAdobe[0][2]})) << "Adobe RGB screen";
  // Replaces the first profile without removing it in between, so the change itself must be
  // noticed. Removing the property afterwards must bring back the untouched 200, 120, 40.
  SetProperty(test_bytes::ReadFile(p3));
  EXPECT_TRUE(Becomes({onP3[0][0], onP3[0][1], onP3[0][2]})) << "the profile changed to Display P3";
  SetProperty({});
  EXPECT_TRUE(Becomes(plain[0])) << "no profile: sRGB";
}
