// SVG written by the test: drawn at its own size as rsvg-convert draws it,
// identified by its root element, and never reaching outside its own bytes
// (files next to it, other files, the network) whatever it refers to.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "reference_decode.h"

namespace mmio_test {
namespace {

constexpr FOURCC kSvg = mmioFOURCC('S', 'V', 'G', 'C');

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Gzip(const std::vector<uint8_t>& in) {
  z_stream z{};
  // The 16 asks zlib for a gzip header and trailer in place of its own.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Room for the whole result, so that the single Z_FINISH call reaches the end of the stream.
  std::vector<uint8_t> out(deflateBound(&z, in.size()) + 32);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Begins with a space so that it can follow the tag name directly.
const std::string kNs = R"( xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")";
const std::string kShapes =
    R"(<circle cx="12" cy="10" r="8" fill="#ff8800" fill-opacity="0.6"/>)"
    R"(<path d="M2 2 L30 4 L18 19 Z" fill="#2255cc" stroke="#000" stroke-width="0.7"/>)";

TEST(Svg, DrawnAtItsOwnSizeAsRsvgConvertDrawsIt) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t cx, cy;
    bool gzip = false;
  };
  const std::string opaque = "<svg" + kNs + R"( width="40" height="30"><rect width="40" height="30" fill="#3a7"/>)" +
                             kShapes + "</svg>";
  // alpha_odd draws its view box at half size, in rows of 51 bytes padded to 52 at 24 bits. An
  // inch is 96 pels, hence 96 × 48. The prefixed case puts a byte order mark, a comment and a
  // DOCTYPE before the root, and takes its fill from an entity declared there.
  const Case cases[] = {
      {"opaque", opaque, 40, 30},
      {"alpha_odd", "<svg" + kNs + R"( width="17" height="9" viewBox="0 0 34 18">)" + kShapes + "</svg>", 17, 9},
      {"view_box_only", "<svg" + kNs + R"( viewBox="0 0 31 21">)" + kShapes + "</svg>", 31, 21},
      {"units", "<svg" + kNs + R"( width="1in" height="0.5in" viewBox="0 0 32 16">)" + kShapes + "</svg>", 96, 48},
      {"compressed", opaque, 40, 30, true},
      {"prologue_and_prefix",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n"
       "<!DOCTYPE svg:svg [ <!ENTITY fill \"#c33\"> ]>\n"
       R"(<svg:svg xmlns:svg="http://www.w3.org/2000/svg" width="23" height="11">)"
       R"(<svg:rect x="3" y="2" width="15" height="6" fill="&fill;"/></svg:svg>)",
       23, 11},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<uint8_t> bytes = Text(c.text);
    if (c.gzip) bytes = Gzip(bytes);
    const std::string path = dir.Write(std::string(c.name) + (c.gzip ? ".svgz" : ".svg"), bytes);
    ASSERT_TRUE(RunTool({"rsvg-convert", "-o", dir.Path("ref.png"), path})) << c.name;
    Rgba reference;
    ASSERT_TRUE(ReadPngRgba(dir.Path("ref.png"), reference)) << c.name;

    Loaded img = Load(path);
    ASSERT_TRUE(img.header) << c.name;
    EXPECT_EQ(img.formatInfo.fccIOProc, kSvg) << c.name;
    EXPECT_EQ(img.Width(), c.cx) << c.name;
    EXPECT_EQ(img.Height(), c.cy) << c.name;
    EXPECT_LE(MaxDifference(img, reference), 1) << c.name << " (-1: sizes differ)";
  }
}

// The drawing spans x 10 to 60 and y 20 to 45, 50 × 25 units. Its longer side becomes 1024, a
// factor of 20.48, and the other 512.
TEST(Svg, WithoutSizeOrViewBoxItsDrawingFillsTheDefaultSide) {
  TempDir dir;
  Loaded img = Load(dir.Write("a.svg", Text("<svg" + kNs +
                                           R"(><rect x="10" y="20" width="50" height="25" fill="#f00"/>)"
                                           R"(<rect x="35" y="20" width="25" height="5" fill="#00f"/></svg>)")));
  ASSERT_TRUE(img.header);
  EXPECT_EQ(img.Width(), 1024u);
  EXPECT_EQ(img.Height(), 512u);
  const Bgr red{0, 0, 255}, blue{255, 0, 0};
  // Points 3 pels from the edges show that no margin is left. Blue begins at (35 - 10) * 20.48 =
  // 512, so x = 508 near the top is still red.
  EXPECT_EQ(img.PelFromTop(3, 508), red);
  EXPECT_EQ(img.PelFromTop(1020, 508), red);
  EXPECT_EQ(img.PelFromTop(1020, 3), blue);
  EXPECT_EQ(img.PelFromTop(508, 3), red);
}

TEST(Svg, IdentifiedByItsRootElementOnly) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool svg;
  };
  // The false cases hold the letters svg without an svg root: nested in another element, as the
  // start of a longer name, in a comment, or in packed text that doesn't begin with an element.
  const Case cases[] = {
      {"plain", Text("<svg" + kNs + "/>"), true},
      {"compressed", Gzip(Text("<?xml version='1.0'?><svg" + kNs + "/>")), true},
      {"xhtml", Text("<?xml version='1.0'?><html><svg" + kNs + "/></html>"), false},
      {"longer name", Text("<svgfont/>"), false},
      {"comment holding svg", Text("<!-- <svg> --><root/>"), false},
      {"compressed text", Gzip(Text("just text <svg")), false},
  };
  for (const Case& c : cases) {
    MMFORMATINFO info{};
    FOURCC storage = 0;
    ASSERT_EQ(mmioIdentifyFile(dir.Write("x.img", c.bytes).c_str(), nullptr, &info, &storage, 0, 0), MMIO_SUCCESS)
        << c.name;
    // Identification has to succeed for the other files too, so the procedure's code is what tells
    // them apart.
    EXPECT_EQ(info.fccIOProc == kSvg, c.svg) << c.name;
  }
}

// The bounds take red with a little blending, yet leave out the green 0, 170, 0 and pale grey,
// whose green is 204.
bool AnyRed(const Loaded& img) {
  for (uint32_t y = 0; y < img.Height(); ++y)
    for (uint32_t x = 0; x < img.Width(); ++x) {
      Bgr p = img.Pel(x, y);
      if (p.r > 200 && p.g < 80 && p.b < 80) return true;
    }
  return false;
}

// Red markers next to the SVG (and named by absolute paths and URLs): a
// document that reads any of them shows red over its green.
TEST(Svg, ReadsNothingOutsideItsOwnBytes) {
  TempDir dir;
  // Non-blocking, so that the accept at the end returns at once when nobody has connected.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left 0, so the kernel picks a free one; getsockname reads it back after the bind,
  // and the URLs are built from it.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening has to start before the documents load: the kernel then queues a connection though
  // nothing accepts it yet, and it can be found afterwards.
  ASSERT_EQ(listen(listener, 8), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  const std::string red = "<svg" + kNs + R"( width="40" height="40"><rect id="r" width="40" height="40" fill="red"/></svg>)";
  dir.Write("marker.svg", Text(red));
  ASSERT_TRUE(RunTool({"rsvg-convert", "-o", dir.Path("marker.png"), dir.Path("marker.svg")}));
  dir.Write("marker.xml", Text(R"(<rect xmlns="http://www.w3.org/2000/svg" width="40" height="40" fill="red"/>)"));
  dir.Write("marker.css", Text("rect { fill: red !important; }"));
  const std::string here = dir.Path("");

  // Left unclosed for each case to finish. The green is painted first, so that a picture fetched
  // later would cover it.
  const std::string open = "<svg" + kNs + R"( xmlns:xi="http://www.w3.org/2001/XInclude" width="40" height="40">)"
                                          R"(<rect width="40" height="40" fill="#0a0"/>)";
  struct Case {
    const char* name;
    std::string text;
    bool mayBeRefused = false;  // libxml2 may reject the whole document
  };
  // The PNG marker is asked for by neighbouring name, absolute path, file URL and the listener's
  // address; the other markers go through features that load files. The filter case needs a longer
  // raw-string delimiter because its text holds a bracket followed by a quote.
  const Case cases[] = {
      {"image next to it", open + R"(<image href="marker.png" width="40" height="40"/></svg>)"},
      {"image by xlink", open + R"(<image xlink:href="marker.png" width="40" height="40"/></svg>)"},
      {"image by file URL", open + R"(<image href="file://)" + here + R"(marker.png" width="40" height="40"/></svg>)"},
      {"image by path", open + R"(<image href=")" + here + R"(marker.png" width="40" height="40"/></svg>)"},
      {"image by http", open + R"(<image href=")" + url + R"(/marker.png" width="40" height="40"/></svg>)"},
      {"use of another file", open + R"(<use href="marker.svg#r"/></svg>)"},
      {"filter image", open + R"(<filter id="f"><feImage href="marker.png"/></filter>)"
                              R"svg(<rect width="40" height="40" filter="url(#f)"/></svg>)svg"},
      {"style sheet", "<?xml-stylesheet type=\"text/css\" href=\"marker.css\"?>" + open + "</svg>"},
      {"style import", open + R"(<style>@import url("marker.css");</style></svg>)"},
      {"style import by http", open + R"(<style>@import url(")" + url + R"(/marker.css");</style></svg>)"},
      {"external entity", "<!DOCTYPE svg [ <!ENTITY ext SYSTEM \"file://" + here + "marker.xml\"> ]>" + open +
                              "&ext;</svg>", true},
      {"include", open + R"(<xi:include href="marker.xml" parse="xml"/></svg>)"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("doc.svg", Text(c.text));
    Loaded img = Load(path);
    if (!img.header) {
      EXPECT_TRUE(c.mayBeRefused) << c.name;
      continue;
    }
    EXPECT_FALSE(AnyRed(img)) << c.name;
    // Keeps an empty picture from passing as one without red: #0a0 is 0, 170, 0 at the centre.
    EXPECT_EQ(img.Pel(20, 20), (Bgr{0, 0xAA, 0})) << c.name << ": the document's own drawing shows";
  }
  // The markers show when a reader does follow references (rsvg-convert
  // gives the file's own place as the base).
  ASSERT_TRUE(RunTool({"rsvg-convert", "-o", dir.Path("followed.png"), dir.Write("doc.svg", Text(cases[0].text))}));
  Rgba followed;
  ASSERT_TRUE(ReadPngRgba(dir.Path("followed.png"), followed));
  // The first byte is the top left pel's red: 255 from the marker, 0 from the document's own
  // green.
  EXPECT_EQ(followed.pels[0], 255) << "the marker is red when read";

  // An empty queue makes accept fail with EAGAIN, so a connection made by any of the loads would
  // show here.
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  EXPECT_EQ(errno, EAGAIN) << "nothing connected";
  close(listener);
}

// Headers only: a document claiming a huge size is drawn within the side
// limit (or refused for memory) and keeps its shape.
TEST(Svg, HugeSizesAreBounded) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* size;
    // Expected height once the width is cut to 32767: a tenth is 3276.7, taken as 3277, and a half
    // is 16383.5, taken as 16384.
    ULONG cy;
  };
  for (const Case& c : {Case{"square", R"(width="1e9" height="1e9")", 32767},
                        Case{"wide", R"(width="1e9" height="1e8")", 3277},
                        Case{"view box", R"(viewBox="0 0 4e12 2e12")", 16384}}) {
    const std::string path =
        dir.Write("big.svg", Text("<svg" + kNs + " " + c.size + R"(><rect width="9" height="9"/></svg>)"));
    // Opened by hand, since Load would read and keep the rows: at 24 bits, up to 32767 of them at
    // 98304 bytes each, over 3 GB.
    MMIOINFO info{};
    info.fccIOProc = kSvg;
    info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
    HMMIO h = mmioOpen(path.c_str(), &info, MMIO_READ | MMIO_DENYWRITE | MMIO_NOIDENTIFY);
    if (!h) continue;  // refused for the memory it would take
    MMIMAGEHEADER header{};
    LONG got = 0;
    ASSERT_EQ(mmioGetHeader(h, &header, sizeof header, &got, 0, 0), MMIO_SUCCESS) << c.name;
    EXPECT_EQ(header.mmbiHeader.cx, 32767u) << c.name;
    EXPECT_EQ(header.mmbiHeader.cy, c.cy) << c.name;
    mmioClose(h, 0);
  }
  // The shape asks for 32767 / 100000 = 0.33 of a row, which must not become 0.
  Loaded thin = Load(dir.Write("thin.svg", Text("<svg" + kNs + R"( width="1e9" height="1e4"/>)")));
  ASSERT_TRUE(thin.header);
  EXPECT_EQ(thin.Width(), 32767u);
  EXPECT_EQ(thin.Height(), 1u) << "at least one row";
}

TEST(Svg, EntityExpansionAndDamageGetNoImage) {
  TempDir dir;
  std::string laughs = "<!DOCTYPE svg [ <!ENTITY a0 \"lollollollollollollollollollol\">";
  // Each entity names the one before it ten times, so a9 stands for a0 a thousand million times
  // over: the text is short and its expansion is not.
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&a" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><svg" + kNs + R"( width="20" height="20"><text y="10">&a9;</text></svg>)";
  Loaded img = Load(dir.Write("laughs.svg", Text(laughs)));
  EXPECT_FALSE(img.handle) << "refused";

  // Cut within the root tag, a negative width, and cut within a child: each has to fail at open,
  // leaving handle 0.
  for (const char* broken : {"<svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"-5\" height=\"3\"/>",
                             "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect"}) {
    Loaded b = Load(dir.Write("broken.svg", Text(broken)));
    EXPECT_FALSE(b.handle) << broken;
  }
  // A changed copy may still parse, so loading and refusal both pass.
  ExpectSurvivesDamage(Text("<svg" + kNs + R"( width="12" height="7">)" + kShapes + "</svg>"), "d.svg");
}

}  // namespace
}  // namespace mmio_test
