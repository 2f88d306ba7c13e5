// The program on a headless display of scale 2 and 1.25 beside scale 1: the
// same layout in pels (the dump), screenshots in device pixels, text drawn
// at the device size and a fine photo previewed with its detail.
#include <set>

#include "display/scale.h"
#include "program_fixture.h"

namespace preview_test {
namespace {

using display::Scale;

struct Placed {
  std::string cls;
  long id;
  std::vector<long> rect;
  bool operator==(const Placed&) const = default;
};

class ScaledDisplay : public ProgramTest {
 protected:
  struct Run {
    std::vector<Placed> layout;
    std::vector<long> frame;  // the frame's rectangle in pels
    std::vector<long> canvas;
    std::vector<std::vector<long>> text;  // the lists' insides left of their scroll bars
    Screenshot shot;
  };

  static void Collect(const json& windows, std::vector<Placed>& out) {
    for (const json& w : windows) {
      out.push_back(Placed{w.value("class", ""), w.value("id", -1L), Rect(w)});
      if (w.contains("children")) Collect(w["children"], out);
    }
  }

  // A whole run of the program at a scale, with the first file selected.
  Run RunAt(const std::string& scale) {
    Config config;
    if (!scale.empty()) config.env["PICMOOR_SCALE"] = scale;
    Start(config);
    SelectFirstFile();
    Run run;
    const json dump = Dump();
    Collect(dump.value("windows", json::array()), run.layout);
    run.frame = Rect(FindWindow(dump, "WC_FRAME"));
    run.canvas = Rect(FindWindow(dump, "Canvas"));
    for (long id : {103, 105}) {
      const json list = FindWindow(dump, "WC_LISTBOX", id);
      const std::vector<long> r = Rect(list);
      long barLeft = r[0] + r[2];
      for (const json& child : list.value("children", json::array()))
        if (child.value("class", "") == "WC_SCROLLBAR") barLeft = Rect(child)[0];
      run.text.push_back({r[0] + 2, r[1] + 2, barLeft - r[0] - 2, r[3] - 4});
    }
    run.shot = Shoot();
    EXPECT_EQ(session_->Finish(), 0);
    session_.reset();
    return run;
  }

  // Whether the pels around (x, y) of a scale 1 screenshot all match it.
  static bool Flat(const Screenshot& shot, long x, long y) {
    for (long dy = -1; dy <= 1; ++dy)
      for (long dx = -1; dx <= 1; ++dx)
        if (shot.At(x + dx, y + dy) != shot.At(x, y)) return false;
    return true;
  }

  // The share of the lists' device pixels that are neither background nor
  // text nor selection: the anti-aliased edges of the glyphs.
  static double BlendedShare(const Run& run, Scale s) {
    const std::set<uint32_t> solid = {0xFFFFFF, 0x000000, 0x000080};
    long blended = 0, all = 0;
    for (const std::vector<long>& r : run.text)
      for (long y = s.Edge(r[1]); y < s.Edge(r[1] + r[3]); ++y)
        for (long x = s.Edge(r[0]); x < s.Edge(r[0] + r[2]); ++x) {
          blended += !solid.count(run.shot.At(x, y));
          ++all;
        }
    return static_cast<double>(blended) / static_cast<double>(all);
  }
};

TEST_F(ScaledDisplay, SameLayoutInPelsWithEveryPelOnItsDevicePixels) {
  AddQuadrantImage("quadrants.bmp", 320, 200);
  const Run one = RunAt("");
  ASSERT_EQ(one.shot.width, 1024);
  for (const char* factor : {"2", "1.25"}) {
    SCOPED_TRACE(factor);
    const Scale s = Scale::FromFactor(std::stod(factor));
    const Run scaled = RunAt(factor);
    EXPECT_EQ(scaled.layout, one.layout);
    EXPECT_EQ(scaled.shot.width, s.Edge(1024));
    EXPECT_EQ(scaled.shot.height, s.Edge(768));
    // Where the scale 1 picture is flat, the scaled one shows the same
    // colour on every device pixel of the pel: borders, bevels, fills and
    // the preview land where they did, only finer.
    long checked = 0, wrong = 0;
    const std::vector<long>& f = one.frame;
    for (long y = f[1] + 1; y < f[1] + f[3] - 1; ++y)
      for (long x = f[0] + 1; x < f[0] + f[2] - 1; ++x) {
        if (!Flat(one.shot, x, y)) continue;
        ++checked;
        for (long dy = s.Edge(y); dy < s.Edge(y + 1); ++dy)
          for (long dx = s.Edge(x); dx < s.Edge(x + 1); ++dx) wrong += scaled.shot.At(dx, dy) != one.shot.At(x, y);
      }
    EXPECT_GT(checked, f[2] * f[3] / 2);
    EXPECT_EQ(wrong, 0);
    if (s.Factor() == 2) {
      // Text from the font at twice the size: its blended fringe stays about
      // a device pixel wide, so it takes a smaller share of the pixels; a
      // magnified picture would keep the share of scale 1.
      const double share = BlendedShare(one, Scale());
      EXPECT_GT(share, 0.01);
      EXPECT_LT(BlendedShare(scaled, s), 0.7 * share);
    }
  }
}

TEST_F(ScaledDisplay, AFineCheckerboardPhotoKeepsItsDetailAtScale2) {
  // One-pel squares, 320 × 320: the 160 × 160 canvas can show them only with
  // its 320 × 320 device pixels.
  AddFile("board.bmp", loader_test::BmpBytes(320, 320, 24, {}, nullptr, [](uint32_t x, uint32_t y) {
            return (x + y) % 2 ? loader_test::Rgb{0, 0, 0} : loader_test::Rgb{255, 255, 255};
          }));
  const Run one = RunAt("");
  const Run two = RunAt("2");
  ASSERT_EQ(two.canvas, one.canvas);
  const std::vector<long>& c = one.canvas;
  // Inside the border: at 1 every other source pel is dropped, one colour is
  // left; at 2 neighbouring device pixels alternate as the photo's pels do.
  std::set<uint32_t> atOne;
  for (long y = c[1] + 2; y < c[1] + c[3] - 2; ++y)
    for (long x = c[0] + 2; x < c[0] + c[2] - 2; ++x) atOne.insert(one.shot.At(x, y));
  EXPECT_EQ(atOne.size(), 1u);
  long alternating = 0, total = 0;
  for (long y = 2 * (c[1] + 2); y < 2 * (c[1] + c[3] - 2); ++y)
    for (long x = 2 * (c[0] + 2); x < 2 * (c[0] + c[2] - 2); ++x) {
      const uint32_t p = two.shot.At(x, y);
      ++total;
      alternating += (p == 0x000000 || p == 0xFFFFFF) && two.shot.At(x + 1, y) == (p ^ 0xFFFFFF) &&
                     two.shot.At(x, y + 1) == (p ^ 0xFFFFFF);
    }
  EXPECT_EQ(alternating, total);
}

}  // namespace
}  // namespace preview_test
