// The loader thread's side of the protocol, on a real thread with its own
// queue, answering a test window that stands in for the client.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "doscalls/doscalls.h"
#include "image_files.h"
#include "loader/loader.h"
#include "pmgpi/pmgpi.h"
#include "pmwin/pmwin.h"

namespace {

using loader_test::BmpBytes;
using loader_test::Rgb;
using loader_test::WriteFile;

struct Received {
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};
// Messages in order of arrival, filled by RecorderProc while PumpUntil dispatches. It is global
// because the window procedure is a plain function, so SetUp has to empty it for each test.
std::vector<Received> received;

MRESULT RecorderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg >= UM_LOAD_IMAGE && msg <= UM_LOADER_ENDED) {
    received.push_back({msg, mp1, mp2});
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A failed load is expected to leave all three at zero.
struct Reply {
  HBITMAP hbm;
  ULONG cx;
  ULONG cy;
};

// Bottom row first, as the bitmap holds them.
std::vector<Rgb> ReadPels(HAB hab, HBITMAP hbm, ULONG cx, ULONG cy) {
  CHAR driver[] = "DISPLAY";
  PSZ data[2] = {nullptr, driver};
  HDC hdc = DevOpenDC(hab, OD_MEMORY, "*", 2, data, NULLHANDLE);
  SIZEL size = {0, 0};
  HPS hps = GpiCreatePS(hab, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
  // The loader must have left the bitmap selected into nothing.
  EXPECT_NE(GpiSetBitmap(hps, hbm), HBM_ERROR);

  // Asking for 24 bits gives blue, green, red bytes whatever depth the bitmap itself has, so one
  // comparison serves every source format.
  BITMAPINFO2 info = {};
  info.cbFix = sizeof(BITMAPINFOHEADER2);
  info.cx = cx;
  info.cy = cy;
  info.cPlanes = 1;
  info.cBitCount = 24;
  const ULONG stride = RowStride(cx, 24);
  std::vector<BYTE> bytes(static_cast<size_t>(stride) * cy);
  EXPECT_EQ(GpiQueryBitmapBits(hps, 0, static_cast<LONG>(cy), bytes.data(), &info), static_cast<LONG>(cy));
  // A bitmap still selected into a presentation space cannot be deleted, and TearDown deletes it
  // later.
  GpiSetBitmap(hps, NULLHANDLE);
  GpiDestroyPS(hps);
  DevCloseDC(hdc);

  std::vector<Rgb> pels;
  for (ULONG y = 0; y < cy; ++y)
    for (ULONG x = 0; x < cx; ++x) {
      // Rows are stepped by the stride, not by 3 * cx: at 101 pels a row holds 303 bytes but takes
      // 304.
      const BYTE* p = &bytes[y * stride + 3 * x];
      pels.push_back({p[2], p[1], p[0]});
    }
  return pels;
}

// Gives each test its own folder, client window and running loader thread. Tests send requests
// with Post or Load and read the answers from received; TearDown then ends the loader and checks
// the number of replies, so that rule is tested in each case without further code.
class LoaderProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/picmoor-loader-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;

    received.clear();
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    WinRegisterClass(hab_, "LoaderTestClient", RecorderProc, 0, 0);
    client_ = WinCreateWindow(HWND_OBJECT, "LoaderTestClient", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr,
                              nullptr);
    ASSERT_NE(client_, NULLHANDLE);

    int tid = _beginthread(LoaderThread, nullptr, 0x8000, reinterpret_cast<void*>(static_cast<uintptr_t>(client_)));
    ASSERT_NE(tid, -1);
    tid_ = static_cast<TID>(tid);
    // The loader must announce itself before anything else, because its queue handle arrives in
    // that message and nothing can be posted without it.
    ASSERT_TRUE(PumpUntil([] { return !received.empty(); }));
    ASSERT_EQ(received[0].msg, static_cast<ULONG>(UM_LOADER_READY));
    loaderQueue_ = LONGFROMMP(received[0].mp1);
    ASSERT_NE(loaderQueue_, NULLHANDLE);
    // Drops the ready message, so that tests can count what they receive from zero.
    received.clear();
  }

  void TearDown() override {
    // Some tests end the loader themselves, and tid_ is still 0 when SetUp stopped before the
    // thread began.
    if (tid_ != 0 && !Ended()) {
      WinPostQueueMsg(loaderQueue_, WM_QUIT, MPVOID, MPVOID);
      EXPECT_TRUE(PumpUntil([this] { return Ended(); }));
    }
    // Every request has been answered exactly once before the loader ended.
    size_t replies = 0;
    // Replies are counted and their bitmaps deleted here, so tests must not delete the bitmaps
    // they get from Load.
    for (const Received& r : received) {
      if (r.msg == UM_IMAGE_LOADED) {
        ++replies;
        if (LONGFROMMP(r.mp1) != NULLHANDLE) GpiDeleteBitmap(LONGFROMMP(r.mp1));
      }
    }
    // requests_ grows only in Post. Messages that a test posts directly to the loader's queue are
    // not expected to be answered.
    EXPECT_EQ(replies, requests_);
    if (tid_ != 0) {
      // The call takes the id by address, so it gets a copy.
      TID tid = tid_;
      EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), static_cast<APIRET>(NO_ERROR));
    }
    if (client_) WinDestroyWindow(client_);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
    std::filesystem::remove_all(folder_);
  }

  // Dispatches messages until done() holds, and returns false after the deadline so that a silent
  // loader fails the test instead of hanging it. done() is tested first, so a condition already
  // met succeeds however late it is.
  bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QMSG qmsg;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab_, &qmsg);
      else
        DosSleep(1);
    }
    return true;
  }

  bool Ended() const {
    for (const Received& r : received)
      if (r.msg == UM_LOADER_ENDED) return true;
    return false;
  }

  size_t Replies() const {
    size_t n = 0;
    for (const Received& r : received) n += r.msg == UM_IMAGE_LOADED;
    return n;
  }

  // The name as the client hands it over: a buffer that outlives the request.
  PCSZ NameBuffer(const std::string& name) {
    // The new array starts zeroed and the copy stops one short of its end, so the name is always
    // terminated, even when it had to be cut.
    names_.emplace_back();
    std::strncpy(names_.back().data(), name.c_str(), CCHMAXPATH - 1);
    return names_.back().data();
  }

  std::string PlatformPath(const std::string& file) const {
    std::string path = "C:" + folder_ + "/" + file;
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }

  // Writes under the host path but returns the platform's form of it, with a drive letter and
  // backslashes, for use in a request.
  std::string Write(const std::string& file, const std::vector<uint8_t>& bytes) {
    WriteFile(folder_ + "/" + file, bytes);
    return PlatformPath(file);
  }

  // Only the pointer travels, so the name must stay valid until the loader has answered;
  // NameBuffer provides for that.
  VOID Post(PCSZ name) {
    ++requests_;
    WinPostQueueMsg(loaderQueue_, UM_LOAD_IMAGE, MPFROMP(name), MPVOID);
  }

  // Waits until there is one reply more than before the post, then searches from the back for the
  // newest. The width is in the low 16 bits of mp2 and the height in the high 16, so 101 x 3
  // arrives as (3 << 16) | 101.
  Reply Load(PCSZ name) {
    size_t before = Replies();
    Post(name);
    EXPECT_TRUE(PumpUntil([&] { return Replies() > before; }));
    for (auto it = received.rbegin(); it != received.rend(); ++it)
      if (it->msg == UM_IMAGE_LOADED)
        return {LONGFROMMP(it->mp1), SHORT1FROMMP(it->mp2), SHORT2FROMMP(it->mp2)};
    return {};
  }

  std::string folder_;
  HAB hab_ = NULLHANDLE;
  HMQ hmq_ = NULLHANDLE;
  HWND client_ = NULLHANDLE;
  TID tid_ = 0;
  HMQ loaderQueue_ = NULLHANDLE;
  size_t requests_ = 0;
  // A deque, because adding at its end leaves existing elements where they are. A vector could
  // move them and break pointers already posted.
  std::deque<std::array<CHAR, CCHMAXPATH>> names_;
};

// Sixteen distinct colours with unequal channels, so that a wrong index or swapped channels show.
// Entry 3 is 48, 207, 21.
std::vector<Rgb> Palette16() {
  std::vector<Rgb> palette;
  for (uint8_t i = 0; i < 16; ++i)
    palette.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), static_cast<uint8_t>(i * 7)});
  return palette;
}

// Values wrap at 256: row 7 has green 280 - 256 = 24. Neighbouring rows differ by 40 in green, so
// a row in the wrong place is noticed.
Rgb Gradient(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 40), static_cast<uint8_t>(x + y)};
}

TEST_F(LoaderProtocol, EveryFailureIsAnsweredWithoutBitmap) {
  std::string text = Write("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  std::string empty = Write("empty.bmp", {});
  std::string wave = Write("sound.wav", loader_test::WaveBytes());
  std::vector<uint8_t> headerOnly = BmpBytes(8, 8, 24, {}, nullptr, Gradient);
  // Leaves the 14-byte file header and only 6 of the 40 bytes of the info header.
  headerOnly.resize(20);
  std::string cutHeader = Write("cut.bmp", headerOnly);
  // Wider than the reply's 16-bit size can say.
  std::string tooWide = Write("wide.bmp", BmpBytes(65536, 1, 24, {}, nullptr, Gradient));

  struct Case {
    const char* what;
    PCSZ name;
  };
  const Case cases[] = {
      {"null pointer", nullptr},
      {"empty name", NameBuffer("")},
      {"missing file", NameBuffer(PlatformPath("missing.bmp"))},
      {"empty file", NameBuffer(empty)},
      {"plain file", NameBuffer(text)},
      {"audio", NameBuffer(wave)},
      {"header cut short", NameBuffer(cutHeader)},
      {"wider than 65535", NameBuffer(tooWide)},
  };
  // All cases go to the same loader in turn, so each one also shows that it still answers after
  // the failures before it.
  for (const Case& c : cases) {
    Reply reply = Load(c.name);
    EXPECT_EQ(reply.hbm, NULLHANDLE) << c.what;
    EXPECT_EQ(reply.cx, 0u) << c.what;
    EXPECT_EQ(reply.cy, 0u) << c.what;
  }
}

TEST_F(LoaderProtocol, DecodesEveryRowAtItsStride) {
  const std::vector<Rgb> palette = Palette16();
  // Each row starts 3 indices further on: row 1 begins at 3, and x = 32 in row 4 gives 44 % 16 =
  // 12. A row read at the wrong stride would not match.
  auto index = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x + 3 * y) % 16); };
  struct Case {
    const char* file;
    uint32_t cx, cy;
    uint16_t bits;  // 33 at 4 bits: stride 20; 101 at 24 bits: stride 304
  };
  const Case cases[] = {{"paletted.bmp", 33, 5, 4}, {"truecolour.bmp", 101, 3, 24}, {"tiny.bmp", 1, 1, 24}};
  for (const Case& c : cases) {
    Reply reply = Load(NameBuffer(Write(c.file, BmpBytes(c.cx, c.cy, c.bits, palette, index, Gradient))));
    ASSERT_NE(reply.hbm, NULLHANDLE) << c.file;
    EXPECT_EQ(reply.cx, c.cx);
    EXPECT_EQ(reply.cy, c.cy);
    std::vector<Rgb> pels = ReadPels(hab_, reply.hbm, c.cx, c.cy);
    for (uint32_t y = 0; y < c.cy; ++y)
      for (uint32_t x = 0; x < c.cx; ++x) {
        Rgb want = c.bits == 4 ? palette[index(x, y)] : Gradient(x, y);
        ASSERT_EQ(pels[y * c.cx + x], want) << c.file << " at " << x << "," << y;
      }
  }
}

// The file keeps 54 + 160 + 18 = 232 of its 374 bytes, while its header still promises ten rows.
// The load must succeed at full size and fill the rest from what was read.
TEST_F(LoaderProtocol, TruncatedImageKeepsItsSizeAndRepeatsTheLastRowRead) {
  const uint32_t side = 10;
  const size_t stride = RowStride(side, 24);  // 32
  std::vector<uint8_t> bytes = BmpBytes(side, side, 24, {}, nullptr, Gradient);
  // Rows 0 to 4 whole, row 5 only up to its sixth pel.
  bytes.resize(loader_test::BmpDataOffset(24) + 5 * stride + 6 * 3);
  Reply reply = Load(NameBuffer(Write("truncated.bmp", bytes)));
  ASSERT_NE(reply.hbm, NULLHANDLE);
  ASSERT_EQ(reply.cx, side);
  ASSERT_EQ(reply.cy, side);

  std::vector<Rgb> pels = ReadPels(hab_, reply.hbm, side, side);
  auto at = [&](uint32_t x, uint32_t y) { return pels[y * side + x]; };
  for (uint32_t x = 0; x < side; ++x) {
    for (uint32_t y = 0; y < 5; ++y) EXPECT_EQ(at(x, y), Gradient(x, y)) << x << "," << y;
    // The short row lands over what the buffer held: row 4.
    EXPECT_EQ(at(x, 5), x < 6 ? Gradient(x, 5) : Gradient(x, 4)) << x;
    // Rows 6 to 9 have no data at all and repeat row 5 as it ended up, with six of its own pels
    // and four from row 4.
    for (uint32_t y = 6; y < side; ++y) EXPECT_EQ(at(x, y), at(x, 5)) << x << "," << y;
  }
}

TEST_F(LoaderProtocol, QuitWhileWaitingEndsAtOnce) {
  WinPostQueueMsg(loaderQueue_, WM_QUIT, MPVOID, MPVOID);
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  // The one message is the end notice; without a request there must be no image reply.
  ASSERT_EQ(received.size(), 1u);
}

TEST_F(LoaderProtocol, QuitDuringDecodeAnswersTheRequestFirst) {
  std::string big = Write("big.bmp", BmpBytes(2000, 1500, 24, {}, nullptr, Gradient));
  Post(NameBuffer(big));
  // Posted right behind the request without waiting for the reply, so the loader finds it only
  // after taking up the load.
  WinPostQueueMsg(loaderQueue_, WM_QUIT, MPVOID, MPVOID);
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].msg, static_cast<ULONG>(UM_IMAGE_LOADED));
  EXPECT_NE(LONGFROMMP(received[0].mp1), NULLHANDLE);
  // Height in the high half, width in the low half: 1500 * 65536 + 2000 = 98306000.
  EXPECT_EQ(LONGFROMMP(received[0].mp2), (1500u << 16) | 2000u);
  EXPECT_EQ(received[1].msg, static_cast<ULONG>(UM_LOADER_ENDED));
}

// Posts three messages that are not requests, among them the loader's own reply code, and expects
// no answer to them.
TEST_F(LoaderProtocol, OtherMessagesAreDropped) {
  WinPostQueueMsg(loaderQueue_, WM_USER + 77, MPVOID, MPVOID);
  WinPostQueueMsg(loaderQueue_, UM_IMAGE_LOADED, MPVOID, MPVOID);
  WinPostQueueMsg(loaderQueue_, WM_COMMAND, MPFROMSHORT(106), MPVOID);
  // The queue keeps its order, so the reply to this request shows that the three messages before
  // it have been dealt with.
  Reply reply = Load(nullptr);
  EXPECT_EQ(reply.hbm, NULLHANDLE);
  WinPostQueueMsg(loaderQueue_, WM_QUIT, MPVOID, MPVOID);
  ASSERT_TRUE(PumpUntil([this] { return Ended(); }));
  // Just the reply to the null name and the end notice; an answer to one of the other messages
  // would raise the count.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].msg, static_cast<ULONG>(UM_IMAGE_LOADED));
}

}  // namespace
