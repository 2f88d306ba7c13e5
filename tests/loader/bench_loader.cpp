// The loader and the canvas on a 24-megapixel JPEG, side by side with
// TurboJPEG decoding the same file, and with a 100 × 100 preview's paint.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../support/bench_ratios.h"
#include "doscalls/doscalls.h"
#include "loader/loader.h"
#include "pmgpi/pmgpi.h"
#include "pmwin/pmwin.h"
#include "preview/preview.h"

namespace {

constexpr int kBigWidth = 6000;
constexpr int kBigHeight = 4000;

std::string folder;
HAB hab;
// Set by ReplyProc when UM_LOADER_READY arrives. Load posts to this queue, so main waits for the
// handle before it runs a benchmark.
HMQ loaderQueue;
HWND canvas;
HBITMAP reply;
bool replied;
std::map<std::string, double> results;

MRESULT ReplyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == UM_LOADER_READY) {
    loaderQueue = LONGFROMMP(mp1);
    return 0;
  }
  if (msg == UM_IMAGE_LOADED) {
    reply = LONGFROMMP(mp1);
    replied = true;
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Dispatches this thread's messages until done() holds, testing it before each one. ReplyProc is
// called from here and sets what the callers wait for. An empty queue yields the time slice rather
// than blocking, and there is no deadline.
template <typename Done>
void PumpUntil(Done done) {
  QMSG qmsg;
  while (!done()) {
    if (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
      WinDispatchMsg(hab, &qmsg);
    else
      DosSleep(0);
  }
}

// Red follows x, green follows y, and blue is x XOR y, which adds fine detail to the smooth ramps.
// At x = 3000 of 6000, red is 3000 * 255 / 6000 = 127.
void WriteJpeg(const std::string& path, int cx, int cy) {
  std::vector<unsigned char> rgb(static_cast<size_t>(cx) * cy * 3);
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * cx + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / cx);
      p[1] = static_cast<unsigned char>(y * 255 / cy);
      p[2] = static_cast<unsigned char>((x ^ y) & 0xFF);
    }
  tjhandle tj = tjInitCompress();
  // A null buffer with size 0 makes TurboJPEG allocate the output itself, hence tjFree below. The
  // pitch of 0 passed to it means rows packed without padding.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), cx, 0, cy, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(jpeg), static_cast<std::streamsize>(size));
  tjFree(jpeg);
  tjDestroy(tj);
}

// The message carries only a pointer, so the name goes into a static buffer that still exists when
// the loader thread reads it. The next call overwrites that buffer, so requests must go one at a
// time, which waiting for the reply ensures. The caller deletes the bitmap.
HBITMAP Load(const char* name) {
  static CHAR request[CCHMAXPATH];
  snprintf(request, sizeof(request), "%s", name);
  // Cleared before the post, or the previous reply would end the wait at once.
  replied = false;
  WinPostQueueMsg(loaderQueue, UM_LOAD_IMAGE, MPFROMP(request), MPVOID);
  PumpUntil([] { return replied; });
  return reply;
}

// The field is given with its colon. From "VmRSS:   12345 kB" the rest after the prefix is parsed:
// stol skips the blanks and stops at the unit, giving 12345. Without a matching line the result is
// 0.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

void BM_LoaderRequestToReply(benchmark::State& state) {
  for (auto _ : state) {
    HBITMAP hbm = Load("big.jpg");
    state.PauseTiming();
    if (hbm == NULLHANDLE) state.SkipWithError("no bitmap");
    GpiDeleteBitmap(hbm);
    state.ResumeTiming();
  }
}
// Real time is compared because the loader works on its own thread, which this thread's CPU time
// would miss.
BENCHMARK(BM_LoaderRequestToReply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurboJpegBottomUpBgr(benchmark::State& state) {
  tjhandle tj = tjInitDecompress();
  // Rows are rounded up to a multiple of 4 bytes; 6000 pels take 18000, which already is one.
  const int pitch = (kBigWidth * 3 + 3) / 4 * 4;
  for (auto _ : state) {
    std::ifstream file(folder + "/big.jpg", std::ios::binary);
    std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<unsigned char> bgr(static_cast<size_t>(pitch) * kBigHeight);
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), bgr.data(), kBigWidth, pitch, kBigHeight, TJPF_BGR,
                      TJFLAG_BOTTOMUP) != 0)
      state.SkipWithError("turbojpeg failed");
    benchmark::DoNotOptimize(bgr.data());
  }
  tjDestroy(tj);
}
BENCHMARK(BM_TurboJpegBottomUpBgr)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    // Writing 5 resets the peak to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = StatusKb("VmRSS:");
    HBITMAP hbm = Load("big.jpg");
    long peak = StatusKb("VmHWM:");
    GpiDeleteBitmap(hbm);
    // At 4 bytes a pel this is 96,000,000 bytes, so a ratio of 1.25 stands for a growth of
    // 120,000,000.
    double bitmapBytes = 4.0 * kBigWidth * kBigHeight;
    state.counters["peak_MB"] = (peak - before) / 1024.0;
    state.counters["bitmap_MB"] = bitmapBytes / (1024.0 * 1024.0);
    results["memory"] = (peak - before) * 1024.0 / bitmapBytes;
  }
}
BENCHMARK(BM_LoadPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Loads the picture once, outside the timed loop, and hands it to the canvas through
// app.PreviewImage. The loop then measures painting alone.
void PaintFrom(benchmark::State& state, const char* name, ULONG cx, ULONG cy) {
  app.PreviewImage = {Load(name), cx, cy};
  if (app.PreviewImage.hbm == NULLHANDLE) state.SkipWithError("no preview");
  for (auto _ : state) {
    // WinUpdateWindow paints at once, but only if something is invalid, so each iteration must
    // invalidate the canvas first.
    WinInvalidateRect(canvas, nullptr, FALSE);
    WinUpdateWindow(canvas);
  }
  GpiDeleteBitmap(app.PreviewImage.hbm);
  // Cleared so that a later paint does not use the deleted bitmap.
  app.PreviewImage = {};
}

void BM_PaintCanvasFrom24Megapixels(benchmark::State& state) { PaintFrom(state, "big.jpg", kBigWidth, kBigHeight); }
BENCHMARK(BM_PaintCanvasFrom24Megapixels)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PaintCanvasFrom100x100(benchmark::State& state) { PaintFrom(state, "small.jpg", 100, 100); }
BENCHMARK(BM_PaintCanvasFrom100x100)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/picmoor-bench-loader-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  folder = tmpl;
  // The last argument 0 keeps a value the caller has set; the drive mapping below is replaced
  // regardless.
  setenv("PICMOOR_DISPLAY", "headless", 0);
  setenv("PICMOOR_DRIVER", "none", 0);
  setenv("PICMOOR_DRIVES", ("C=" + folder).c_str(), 1);
  WriteJpeg(folder + "/big.jpg", kBigWidth, kBigHeight);
  WriteJpeg(folder + "/small.jpg", 100, 100);

  hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchClient", ReplyProc, 0, 0);
  WinRegisterClass(hab, "Canvas", CanvasWndProc, 0, 0);
  HWND client = WinCreateWindow(HWND_OBJECT, "BenchClient", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr,
                                nullptr);
  canvas = WinCreateWindow(HWND_DESKTOP, "Canvas", "", WS_VISIBLE, 10, 10, 160, 160, NULLHANDLE, HWND_TOP, ID_CANVAS,
                           nullptr, nullptr);
  // Makes the bare names "big.jpg" and "small.jpg" resolve to the files just written.
  DosSetCurrentDir("C:\\");
  int tid = _beginthread(LoaderThread, nullptr, 0x8000, reinterpret_cast<void*>(static_cast<uintptr_t>(client)));
  PumpUntil([] { return loaderQueue != NULLHANDLE; });

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("load time / TurboJPEG time:        %.3f (target <= 1.15)\n",
              reporter.Ratio("BM_LoaderRequestToReply/real_time", "BM_TurboJpegBottomUpBgr/real_time"));
  // This stays 0 when a filter left the memory benchmark out.
  std::printf("peak load memory / bitmap size:    %.3f (target <= 1.25)\n", results["memory"]);
  std::printf("paint 24 MP / paint 100 x 100:     %.3f (target <= 1.5)\n",
              reporter.Ratio("BM_PaintCanvasFrom24Megapixels/real_time", "BM_PaintCanvasFrom100x100/real_time"));

  // The loader thread is joined before the client window it reports to is destroyed.
  WinPostQueueMsg(loaderQueue, WM_QUIT, MPVOID, MPVOID);
  TID loaderTid = static_cast<TID>(tid);
  DosWaitThread(&loaderTid, DCWW_WAIT);
  WinDestroyWindow(canvas);
  WinDestroyWindow(client);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  std::filesystem::remove_all(folder);
  return 0;
}
