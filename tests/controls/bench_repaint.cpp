// A full repaint of a frame with one control of each class on a display of
// scale 2 against the same on a display of scale 1. The scale 2 surface has
// 4 times the device pixels; the repaint should cost at most 4.5 times as
// much. A display keeps its scale for its life, so each scale is measured in
// a child process of its own (PICMOOR_SCALE), the two in turn, in one run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "demo_controls.h"
#include "pmwin/pmwin.h"

namespace {

constexpr int kRounds = 3;
constexpr int kBatches = 8;
constexpr int kRepaintsPerBatch = 40;

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
    WinFillRect(hps, &r, CLR_PALEGRAY);
    WinEndPaint(hps);
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Repaint(HWND frame) {
  WinInvalidateRect(frame, nullptr, TRUE);
  WinUpdateWindow(frame);
}

// The child: microseconds of the fastest batch's repaint, on standard output.
int MeasureHere() {
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchClient", ClientProc, 0, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_DLGBORDER;
  HWND client = NULLHANDLE;
  const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "BenchClient", "Repaint", 0, 0, 0, &client);
  WinSetWindowPos(frame, NULLHANDLE, 100, 100, 430, 220, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  FillWithOneControlOfEachClass(client);
  for (int i = 0; i < 10; ++i) Repaint(frame);
  double best = std::numeric_limits<double>::max();
  for (int b = 0; b < kBatches; ++b) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepaintsPerBatch; ++i) Repaint(frame);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / kRepaintsPerBatch);
  }
  std::printf("%.3f\n", best);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}

// One child's figure at a scale, or a negative number when it failed.
double MeasureAt(const std::string& self, const char* scale) {
  const std::string command = "PICMOOR_SCALE=" + std::string(scale) + " PICMOOR_REPAINT_CHILD=1 '" + self + "'";
  FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  double us = -1;
  if (std::fscanf(child, "%lf", &us) != 1) us = -1;
  return pclose(child) == 0 ? us : -1;
}

}  // namespace

int main() {
  setenv("PICMOOR_DISPLAY", "headless", 1);
  setenv("PICMOOR_DRIVER", "none", 1);
  if (std::getenv("PICMOOR_REPAINT_CHILD")) return MeasureHere();

  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';
  double one = std::numeric_limits<double>::max(), two = one;
  for (int round = 0; round < kRounds; ++round) {
    const double a = MeasureAt(self, "1"), b = MeasureAt(self, "2");
    if (a <= 0 || b <= 0) {
      std::fprintf(stderr, "bench_repaint: a measuring child failed\n");
      return 1;
    }
    one = std::min(one, a);
    two = std::min(two, b);
  }
  std::printf("full repaint, scale 1:               %.1f us\n", one);
  std::printf("full repaint, scale 2:               %.1f us\n", two);
  std::printf("full repaint scale 2 / scale 1:      %.3f (target <= 4.5)\n", two / one);
  return 0;
}
