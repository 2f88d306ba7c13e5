// Clipboard export in-process: the real clipboard, a real file list and a
// preview bitmap of known pels.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/actions.h"
#include "doscalls/doscalls.h"
#include "pmgpi/pmgpi.h"

namespace {

// Calls the copy actions for image and name in the test process and looks at what they leave on
// the real clipboard. The fixture builds a client window with a file list, puts a known bitmap
// into the shared app state and seeds the clipboard with the text "before". A test then runs an
// action and reads the result through Text and Bitmap; the seeded text still being there means
// that the action changed nothing. MemoryPS carries pels into and out of bitmaps, and
// ClipboardHolder keeps the clipboard busy from a second thread.
constexpr LONG kCx = 40, kCy = 30;

// Gives every position of the 40 × 30 bitmap its own value, so that a shifted, mirrored or scaled
// copy is noticed. No part overflows its byte: x = 39, y = 29 gives 234, 232 and 68.
uint32_t PelAt(LONG x, LONG y) { return static_cast<uint32_t>((x * 6) << 16 | (y * 8) << 8 | (x + y)); }

// A memory device context with a presentation space associated to it. A bitmap can be set in only
// one device context at a time, so each helper makes its own pair and gives it up on return.
struct MemoryPS {
  explicit MemoryPS(HAB hab) {
    CHAR driver[] = "DISPLAY";
    PSZ data[2] = {nullptr, driver};
    hdc = DevOpenDC(hab, OD_MEMORY, "*", 2, data, NULLHANDLE);
    SIZEL size = {0, 0};
    hps = GpiCreatePS(hab, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
  }
  ~MemoryPS() {
    // The bitmap outlives this object and cannot be deleted while it is still set here, so it is
    // taken out first. The space then goes before the device context it is associated with.
    GpiSetBitmap(hps, NULLHANDLE);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
  }
  HDC hdc;
  HPS hps;
};

// Describes the pels for transfers in both directions. The fields left at zero mean uncompressed
// data, and 24 bit pels need no colour table.
BITMAPINFO2 Info24(LONG cx, LONG cy) {
  BITMAPINFO2 info = {};
  info.cbFix = sizeof(BITMAPINFOHEADER2);
  info.cx = static_cast<ULONG>(cx);
  info.cy = static_cast<ULONG>(cy);
  info.cPlanes = 1;
  info.cBitCount = 24;
  return info;
}

// The caller owns the bitmap and must delete it. It is no longer set in a device context when the
// caller gets it, because ps ends with this function.
HBITMAP MakePreview(HAB hab) {
  MemoryPS ps(hab);
  BITMAPINFO2 info = Info24(kCx, kCy);
  HBITMAP hbm = GpiCreateBitmap(ps.hps, reinterpret_cast<PBITMAPINFOHEADER2>(&info), 0, nullptr, nullptr);
  GpiSetBitmap(ps.hps, hbm);
  // Bitmap rows are padded to a multiple of four bytes: 40 pels make 120 bytes and need no
  // padding, 41 would make 123 and take 124.
  const LONG stride = (kCx * 3 + 3) / 4 * 4;
  std::vector<BYTE> rows(static_cast<size_t>(stride) * kCy);
  for (LONG y = 0; y < kCy; ++y)
    for (LONG x = 0; x < kCx; ++x) {
      uint32_t pel = PelAt(x, y);
      BYTE* p = &rows[y * stride + 3 * x];
      // A 24 bit pel is stored blue, green, red, so the lowest byte of the value goes first.
      p[0] = pel & 0xFF;
      p[1] = (pel >> 8) & 0xFF;
      p[2] = (pel >> 16) & 0xFF;
    }
  GpiSetBitmapBits(ps.hps, 0, kCy, rows.data(), &info);
  return hbm;
}

// Reads the bitmap back as 0xRRGGBB values, bottom row first: the pel at x, y is element y * cx +
// x. The bitmap must not be set in another device context during the call.
std::vector<uint32_t> PelsOf(HAB hab, HBITMAP hbm, LONG cx, LONG cy) {
  MemoryPS ps(hab);
  GpiSetBitmap(ps.hps, hbm);
  BITMAPINFO2 info = Info24(cx, cy);
  const LONG stride = (cx * 3 + 3) / 4 * 4;
  std::vector<BYTE> rows(static_cast<size_t>(stride) * cy);
  GpiQueryBitmapBits(ps.hps, 0, cy, rows.data(), &info);
  std::vector<uint32_t> pels;
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x) {
      const BYTE* p = &rows[y * stride + 3 * x];
      pels.push_back(static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
    }
  return pels;
}

// Holds the clipboard open from a thread of its own until released.
class ClipboardHolder {
 public:
  // Returns only once the thread has tried to open the clipboard, so Held gives the final answer
  // from then on.
  ClipboardHolder()
      : thread_([this] {
          HAB hab = WinInitialize(0);
          std::unique_lock lock(mutex_);
          held_ = WinOpenClipbrd(hab);
          changed_.notify_all();
          // Waiting gives up the mutex, which lets the constructor go on, while the clipboard
          // stays open until release_ is set.
          changed_.wait(lock, [this] { return release_; });
          WinCloseClipbrd(hab);
          WinTerminate(hab);
        }) {
    std::unique_lock lock(mutex_);
    // Waits for a result, not for success: a failed open ends the wait too, and the test then
    // fails on Held instead of hanging.
    changed_.wait(lock, [this] { return held_.has_value(); });
  }
  ~ClipboardHolder() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    changed_.notify_all();
    // After the join the clipboard is closed again, so code after the holder's scope can open it.
    thread_.join();
  }
  bool Held() const { return held_.value_or(false); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<BOOL> held_;
  bool release_ = false;
  // Must stay the last member. Members are initialised in the order of declaration, and the thread
  // uses the others as soon as it starts.
  std::thread thread_;
};

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    WinRegisterClass(hab_, "ClipboardTestClient", WinDefWindowProc, 0, 0);
    client_ = WinCreateWindow(HWND_OBJECT, "ClipboardTestClient", "", 0, 0, 0, 200, 200, NULLHANDLE, HWND_TOP, 1,
                              nullptr, nullptr);
    ASSERT_NE(client_, NULLHANDLE);
    fileList_ = WinCreateWindow(client_, WC_LISTBOX, "", WS_VISIBLE, 0, 0, 100, 100, client_, HWND_TOP, ID_FILES,
                                nullptr, nullptr);
    ASSERT_NE(fileList_, NULLHANDLE);
    WinSendMsg(fileList_, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)), MPFROMP("holiday photo.jpg"));
    ASSERT_EQ(DosSetCurrentDir("C:\\"), static_cast<APIRET>(NO_ERROR));
    app.busy = 0;
    app.PreviewImage = {MakePreview(hab_), kCx, kCy};
    SetText("before");
  }
  void TearDown() override {
    GpiDeleteBitmap(app.PreviewImage.hbm);
    app.PreviewImage = {};
    app.busy = 0;
    WinDestroyWindow(client_);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
  }

  // The shared block includes the ending zero, so "before" takes 7 bytes. It is giveable because
  // the clipboard takes it over, and for that reason it is not freed here.
  void SetText(const char* text) {
    PVOID block = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&block, nullptr, static_cast<ULONG>(std::strlen(text) + 1),
                                PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE),
              static_cast<APIRET>(NO_ERROR));
    std::strcpy(static_cast<char*>(block), text);
    ASSERT_TRUE(WinOpenClipbrd(hab_));
    // Removes every format, so a bitmap left by an earlier test cannot pass for a new one.
    WinEmptyClipbrd(hab_);
    WinSetClipbrdData(hab_, reinterpret_cast<uintptr_t>(block), CF_TEXT, CFI_POINTER);
    WinCloseClipbrd(hab_);
  }
  std::string Text() {
    WinOpenClipbrd(hab_);
    auto* text = reinterpret_cast<const char*>(WinQueryClipbrdData(hab_, CF_TEXT));
    // The copy is made while the clipboard is open, as the pointer belongs to the clipboard. The
    // marker keeps missing text apart from empty text.
    std::string copy = text ? text : "<none>";
    WinCloseClipbrd(hab_);
    return copy;
  }
  // Gives NULLHANDLE when there is no bitmap. The handle remains the clipboard's, so the tests do
  // not delete it.
  HBITMAP Bitmap() {
    WinOpenClipbrd(hab_);
    HBITMAP hbm = static_cast<HBITMAP>(WinQueryClipbrdData(hab_, CF_BITMAP));
    WinCloseClipbrd(hab_);
    return hbm;
  }
  void Select() { WinSendMsg(fileList_, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE)); }

  HAB hab_ = NULLHANDLE;
  HMQ hmq_ = NULLHANDLE;
  HWND client_ = NULLHANDLE;
  HWND fileList_ = NULLHANDLE;
};

TEST_F(Clipboard, ImageIsAnUnscaledCopyOfThePreviewAndTheOnlyFormat) {
  CopyImageToClipboard(hab_);
  HBITMAP copy = Bitmap();
  ASSERT_NE(copy, NULLHANDLE);
  EXPECT_NE(copy, app.PreviewImage.hbm) << "the preview stays the program's";
  BITMAPINFOHEADER2 header = {};
  header.cbFix = sizeof(header);
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(copy, &header));
  EXPECT_EQ(header.cx, static_cast<ULONG>(kCx));
  EXPECT_EQ(header.cy, static_cast<ULONG>(kCy));
  EXPECT_EQ(PelsOf(hab_, copy, kCx, kCy), PelsOf(hab_, app.PreviewImage.hbm, kCx, kCy));
  EXPECT_EQ(PelsOf(hab_, copy, kCx, kCy)[0], PelAt(0, 0));
  EXPECT_EQ(Text(), "<none>");
}

TEST_F(Clipboard, ImageCopyIsRefusedWhileBusyOrWithoutPreview) {
  app.busy = 1;
  CopyImageToClipboard(hab_);
  EXPECT_EQ(Text(), "before");
  app.busy = 0;
  HBITMAP preview = app.PreviewImage.hbm;
  app.PreviewImage.hbm = NULLHANDLE;  // a preview size without a bitmap is no preview
  CopyImageToClipboard(hab_);
  // Put back before the checks, so that TearDown has the bitmap to delete.
  app.PreviewImage.hbm = preview;
  EXPECT_EQ(Text(), "before");
  EXPECT_EQ(Bitmap(), NULLHANDLE);
}

TEST_F(Clipboard, NameIsTheFullPathWithoutLineEnd) {
  CopyNameToClipboard(client_);
  EXPECT_EQ(Text(), "before") << "nothing selected";
  Select();
  CopyNameToClipboard(client_);
  EXPECT_EQ(Text(), "C:\\holiday photo.jpg");
  EXPECT_EQ(Bitmap(), NULLHANDLE);
}

// A full name of 259 characters is the longest that a path buffer holds: one
// more cannot be formed, and the copy then leaves the clipboard as it was.
TEST_F(Clipboard, NameTooLongForAPathLeavesTheClipboardAsItWas) {
  std::string deep = (std::filesystem::temp_directory_path() / "picmoor-clip-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(deep.data()));
  const std::filesystem::path top = deep;
  // The host path with "C:" in front must name the same folder, which needs drive C to be the root
  // of the host's file system.
  std::string folder = "C:" + deep;
  // Each step adds 41 characters, so a shorter start ends between 200 and 240. That leaves between
  // 58 and 18 characters for the longest name.
  while (folder.size() < 200) {
    const std::string step(40, 'f');
    deep += "/" + step;
    folder += "/" + step;
  }
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  std::replace(folder.begin(), folder.end(), '/', '\\');
  ASSERT_EQ(DosSetCurrentDir(folder.c_str()), static_cast<APIRET>(NO_ERROR));
  const size_t longest = CCHMAXPATH - 1 - folder.size() - 1;  // the name after the folder and its backslash
  // Keeps even the longer of the two names, longest + 1, within 63 characters.
  ASSERT_LT(longest, 63u);
  // The name that is too long comes first, while the clipboard still holds "before"; the other
  // order would have replaced that text.
  for (size_t length : {longest + 1, longest}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    WinSendMsg(fileList_, LM_DELETEALL, MPVOID, MPVOID);
    WinSendMsg(fileList_, LM_INSERTITEM, MPFROMLONG(static_cast<ULONG>(LIT_END)), MPFROMP(name.c_str()));
    Select();
    CopyNameToClipboard(client_);
    EXPECT_EQ(Text(), length == longest ? folder + "\\" + name : "before");
  }
  ASSERT_EQ(DosSetCurrentDir("C:\\"), static_cast<APIRET>(NO_ERROR));
  std::filesystem::remove_all(top);
}

TEST_F(Clipboard, HeldClipboardLeavesItUnchangedAndReleasesTheCopy) {
  Select();
  // Handles come from one counter and are never reused: every handle made
  // between these two probes must be gone again afterwards.
  HBITMAP first = MakePreview(hab_);
  GpiDeleteBitmap(first);
  {
    // The inner scope closes the clipboard again before the checks, because Text and Bitmap have
    // to open it themselves.
    ClipboardHolder holder;
    ASSERT_TRUE(holder.Held());
    CopyImageToClipboard(hab_);
    CopyNameToClipboard(client_);
  }
  HBITMAP last = MakePreview(hab_);
  GpiDeleteBitmap(last);
  // Both probes are already deleted, so the loop covers just the handles between them. A query
  // that succeeds means a bitmap was left behind.
  for (HBITMAP h = first + 1; h < last; ++h) {
    BITMAPINFOHEADER2 header = {};
    header.cbFix = sizeof(header);
    EXPECT_FALSE(GpiQueryBitmapInfoHeader(h, &header)) << "bitmap " << h << " outlived the refused copy";
  }
  EXPECT_EQ(Text(), "before");
  EXPECT_EQ(Bitmap(), NULLHANDLE);
}

}  // namespace
