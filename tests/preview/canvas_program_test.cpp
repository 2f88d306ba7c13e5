// The canvas in the running program: fitted previews, the focus border,
// pointers, the busy state, closing during a load and the drag.
#include "program_fixture.h"

namespace preview_test {
namespace {

// Colours as 0xRRGGBB. The tests expect red at the upper left of a quadrant image, green at the
// upper right, blue at the lower left and yellow at the lower right.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;

class Canvas : public ProgramTest {
 protected:
  // A direct child of the first window of class `parent`.
  static json ChildOf(const json& dump, const std::string& parent, const std::string& cls) {
    // A copy that is not const, so that a missing "children" key reads as null and the loop runs
    // zero times.
    json window = FindWindow(dump, parent);
    for (const json& child : window["children"])
      if (child.value("class", "") == cls) return child;
    return json();
  }
};

TEST_F(Canvas, PreviewsFitWithTheirProportions) {
  struct Case {
    const char* file;
    uint32_t cx, cy;
    long x0, y0, x1, y1;  // the target, upper and right edges exclusive
  };
  // 320 x 200 shrinks to 160 x 100, which leaves (160 - 100) / 2 = 30 free rows below and above.
  // 100 x 300 fills the height and covers columns 53 to 106.
  const Case cases[] = {
      {"a-wide.bmp", 320, 200, 0, 30, 160, 130},
      {"b-tall.bmp", 100, 300, 53, 0, 107, 160},
      {"c-almost-square.bmp", 161, 160, 0, 0, 160, 160},
      {"d-small.bmp", 16, 16, 0, 0, 160, 160},
  };
  for (const Case& c : cases) AddQuadrantImage(c.file, c.cx, c.cy);
  Start();
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The leading letters keep the list in the order of the cases, so Home and then one Down per
    // round stay in step with them.
    Ok(first ? "key Home" : "key Down");
    first = false;
    Wait();
    json dump = Dump();
    Screenshot shot = Shoot();
    // The border takes the outermost line of the canvas.
    const long left = std::max(c.x0, 1L), bottom = std::max(c.y0, 1L);
    // For a-wide.bmp this gives columns 1 to 158 and rows 30 to 129, the outermost picture pels
    // not covered by the border.
    const long right = std::min(c.x1, 159L) - 1, top = std::min(c.y1, 159L) - 1;
    EXPECT_EQ(CanvasPel(shot, dump, left, bottom), kBlue);
    EXPECT_EQ(CanvasPel(shot, dump, left, top), kRed);
    EXPECT_EQ(CanvasPel(shot, dump, right, top), kGreen);
    EXPECT_EQ(CanvasPel(shot, dump, right, bottom), kYellow);
    // The strips are probed just outside the target, here rows 29 and 130. A target that fills the
    // height has none, and y0 - 1 would fall off the canvas.
    if (c.y0 > 1) {
      EXPECT_EQ(CanvasPel(shot, dump, 80, c.y0 - 1), kPaleGray);
      EXPECT_EQ(CanvasPel(shot, dump, 80, c.y1), kPaleGray);
    }
    if (c.x0 > 1) {
      EXPECT_EQ(CanvasPel(shot, dump, c.x0 - 1, 80), kPaleGray);
      EXPECT_EQ(CanvasPel(shot, dump, c.x1, 80), kPaleGray);
    }
  }
}

TEST_F(Canvas, BorderIsRaisedWithTheFocusAndSunkenWithout) {
  Start();
  struct Edges {
    uint32_t left, top, right, bottom;
  };
  // Each edge is read at its middle, away from the corners where light and dark lines meet. Row
  // 159 is the top one, since y counts upward.
  auto edges = [this] {
    json dump = Dump();
    Screenshot shot = Shoot();
    return Edges{CanvasPel(shot, dump, 0, 80), CanvasPel(shot, dump, 80, 159), CanvasPel(shot, dump, 159, 80),
                 CanvasPel(shot, dump, 80, 0)};
  };
  auto expectSunken = [&](const char* when) {
    Edges e = edges();
    EXPECT_EQ(e.left, kDarkGray) << when;
    EXPECT_EQ(e.top, kDarkGray) << when;
    EXPECT_EQ(e.right, kWhite) << when;
    EXPECT_EQ(e.bottom, kWhite) << when;
  };
  expectSunken("at start");
  FocusCanvas();
  json dump = Dump();
  ASSERT_EQ(dump["focus"], FindWindow(dump, "Canvas")["hwnd"]);
  Edges e = edges();
  EXPECT_EQ(e.left, kWhite);
  EXPECT_EQ(e.top, kWhite);
  EXPECT_EQ(e.right, kDarkGray);
  EXPECT_EQ(e.bottom, kDarkGray);
  Ok("key Tab");
  Wait();
  expectSunken("after the focus left");
}

TEST_F(Canvas, PointerFollowsThePreviewAndTheLoad) {
  AddQuadrantImage("a.bmp", 40, 30);
  AddFile("b-notes.txt", {'n', 'o', '\n'});
  Start();
  const std::string centre = CanvasPoint(80, 80);
  const std::string nearCentre = CanvasPoint(70, 70);
  // Two different points, so that the last move is a real one even if the pointer already stood at
  // the centre.
  auto pointerOverCanvas = [&] {
    Ok("move " + nearCentre);
    Ok("move " + centre);
    Session().Settle();
    return Dump()["pointer"];
  };
  EXPECT_EQ(pointerOverCanvas(), "arrow") << "no preview yet";
  SelectFirstFile();
  EXPECT_EQ(pointerOverCanvas(), ID_CANVAS_POINTER);

  // Thread 2 does the loading. While it is held the load cannot end, so the steps only settle the
  // session and leave Wait until after the resume.
  Ok("suspend 2");
  Ok("key Down");
  Session().Settle();
  EXPECT_EQ(pointerOverCanvas(), "wait");
  Ok("resume 2");
  Wait();
  EXPECT_EQ(pointerOverCanvas(), "arrow") << "the load gave no bitmap";
}

TEST_F(Canvas, HeldLoadShowsTheBusyStateAndEndsIt) {
  AddQuadrantImage("a.bmp", 64, 64);
  AddQuadrantImage("b.bmp", 64, 64);
  Start();
  SelectFirstFile();
  json before = Dump();
  // The count at this moment is the base, so that earlier alarms do not matter: the two swallowed
  // keys must add exactly two.
  const long alarms = before.value("alarms", 0L);
  ASSERT_TRUE(FindWindow(before, "WC_BUTTON", ID_OPEN).value("enabled", false));

  Ok("suspend 2");
  Ok("key Down");
  Session().Settle();
  Ok("key Down");  // swallowed by the file list, with a beep
  Ok("key Up");
  Session().Settle();
  json busy = Dump();
  EXPECT_EQ(busy["pointer"], "wait");
  EXPECT_EQ(busy.value("alarms", 0L), alarms + 2);
  EXPECT_FALSE(FindWindow(busy, "WC_BUTTON", ID_OPEN).value("enabled", true));
  EXPECT_FALSE(FindWindow(busy, "Picmoor").value("enabled", true));
  // With the Picmoor window disabled, a canvas left inside it would get no mouse input; under the
  // frame it still does.
  EXPECT_FALSE(ChildOf(busy, "WC_FRAME", "Canvas").is_null()) << "the canvas stands under the frame";
  // Entry 1 is b.bmp, chosen by the first Down. An Up that took effect would have led back to 0.
  EXPECT_EQ(FindWindow(busy, "WC_LISTBOX", ID_FILES)["selection"], 1) << "the keys did not move the selection";
  Screenshot shot = Shoot();
  EXPECT_EQ(CanvasPel(shot, busy, 80, 80), kPaleGray) << "no picture while loading";

  Ok("resume 2");
  Wait();
  json after = Dump();
  EXPECT_TRUE(ChildOf(after, "WC_FRAME", "Canvas").is_null());
  EXPECT_FALSE(ChildOf(after, "Picmoor", "Canvas").is_null());
  EXPECT_TRUE(FindWindow(after, "WC_BUTTON", ID_OPEN).value("enabled", false));
  EXPECT_TRUE(FindWindow(after, "Picmoor").value("enabled", false));
  shot = Shoot();
  // 40, 40 lies in the lower-left quarter, so blue shows that the picture came once the load was
  // let go.
  EXPECT_EQ(CanvasPel(shot, after, 40, 40), kBlue);
}

TEST_F(Canvas, FailedLoadLeavesAnEmptyCanvasAndAnEnabledOpenButton) {
  AddFile("broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
  Start();
  SelectFirstFile();
  json dump = Dump();
  EXPECT_TRUE(FindWindow(dump, "WC_BUTTON", ID_OPEN).value("enabled", false));
  Screenshot shot = Shoot();
  // The points run along the diagonal, clear of the border at both ends.
  for (long xy : {2L, 40L, 80L, 120L, 157L}) EXPECT_EQ(CanvasPel(shot, dump, xy, xy), kPaleGray) << xy;
}

TEST_F(Canvas, ClosingDuringAHeldLoadFinishesTheLoadFirst) {
  AddQuadrantImage("a.bmp", 64, 64);
  Start();
  Ok("suspend 2");
  Ok("key Home");
  Session().Settle();
  Ok("close");
  Session().Settle();
  // An answer to Dump shows that the program still runs after the close, and the title shows why:
  // the held thread has to end first.
  EXPECT_EQ(Dump()["title"], "Picmoor - waiting thread termination...");
  Ok("resume 2");
  EXPECT_EQ(Session().Finish(), 0);
  EXPECT_TRUE(fs::exists(root_ / "profile.json")) << "the window position is stored";
}

TEST_F(Canvas, DragTakesTheSelectedFileOnly) {
  AddFile("notes.txt", {'n', 'o', '\n'});
  Start();
  // The drag starts at the canvas centre and ends outside its 160 x 160 square. The same gesture
  // serves both halves of the test, so the selection alone makes the difference.
  const std::string drag = "drag 2 " + CanvasPoint(80, 80) + " " + CanvasPoint(300, 20);
  Ok(drag);
  Wait();
  EXPECT_TRUE(Dump()["drags"].empty()) << "nothing selected";

  SelectFirstFile();  // no preview: a plain file drags all the same
  Ok(drag);
  Wait();
  json drags = Dump()["drags"];
  ASSERT_EQ(drags.size(), 1u);
  ASSERT_EQ(drags[0]["files"].size(), 1u);
  EXPECT_EQ(drags[0]["files"][0], "C:\\pics\\notes.txt");
  EXPECT_EQ(drags[0]["pointer"], ID_DRAG_POINTER);
  EXPECT_EQ(drags[0]["button"], 2);
}

}  // namespace
}  // namespace preview_test
