// The list box with 100,000 items: appending, sorted insertion of a small
// remainder, scrolling, and painting, which touches the visible rows only
// (compare the 100,000-item paint with the 20-item one).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pmwin/pmwin.h"

namespace {

constexpr int kItems = 100000;

// Item texts with the array of C pointers that LM_INSERTMULTITEMS takes. The pointers lead into
// this object's own strings, so it must outlive their use, and a copy's pointers would still lead
// into the original.
struct Names {
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
  explicit Names(int n, const char* prefix) {
    // Starting at 1000000 gives each number seven digits, so the order of the texts is also the
    // order of the numbers: name1000000 to name1099999.
    for (int i = 0; i < n; ++i) texts.push_back(prefix + std::to_string(1000000 + i));
    // A second loop, because a growing vector moves its strings, and the characters of a short
    // string move with it; pointers taken in the first loop could dangle.
    for (const std::string& t : texts) ptrs.push_back(t.c_str());
  }
};

class Desk {
 public:
  Desk() {
    // The last argument 0 keeps a value that the environment already has, so a run can choose
    // another display. Both are set before WinInitialize.
    setenv("PICMOOR_DISPLAY", "headless", 0);
    setenv("PICMOOR_DRIVER", "none", 0);
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
  }
  HWND NewList() {
    return WinCreateWindow(HWND_DESKTOP, WC_LISTBOX, "", WS_VISIBLE | LS_NOADJUSTPOS, 10, 10, 120, 160, NULLHANDLE,
                           HWND_TOP, 105, nullptr, nullptr);
  }
  void Pump() {
    QMSG q;
    while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
  }

 private:
  HAB hab_;
  HMQ hmq_;
};

// One desk for all benchmarks, made at the first call and kept until the program ends.
Desk& TheDesk() {
  static Desk desk;
  return desk;
}

// The way the program fills a list: batches of 64 appended at the end.
void Append(HWND list, const Names& names) {
  // 100,000 items make 1562 full batches and a last one of 32, which is why the count is the
  // smaller of 64 and what is left.
  for (size_t i = 0; i < names.ptrs.size(); i += 64) {
    LBOXINFO info{LIT_END, static_cast<ULONG>(std::min<size_t>(64, names.ptrs.size() - i)), 0, 0};
    WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(&names.ptrs[i]));
  }
}

void BM_Append100k(benchmark::State& state) {
  const Names names(kItems, "name");
  const HWND list = TheDesk().NewList();
  for (auto _ : state) {
    Append(list, names);
    // Emptying the list is not timed, and each round starts from an empty list again.
    state.PauseTiming();
    WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
    state.ResumeTiming();
  }
  WinDestroyWindow(list);
}
BENCHMARK(BM_Append100k)->Unit(benchmark::kMillisecond);

void BM_SortedRemainderInto100k(benchmark::State& state) {
  const Names names(kItems, "name");
  // "mid" sorts before "name", so all 36 texts belong ahead of the 100,000 that are already there.
  const Names rest(36, "mid");
  const HWND list = TheDesk().NewList();
  for (auto _ : state) {
    state.PauseTiming();
    WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
    // Filled again in each round with the clock stopped; otherwise the remainders of earlier
    // rounds would stay and the list would grow.
    Append(list, names);
    state.ResumeTiming();
    LBOXINFO info{LIT_SORTASCENDING, 36, 0, 0};
    WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(rest.ptrs.data()));
  }
  WinDestroyWindow(list);
}
BENCHMARK(BM_SortedRemainderInto100k)->Unit(benchmark::kMicrosecond);

void BM_ScrollAndPaint(benchmark::State& state) {
  const Names names(static_cast<int>(state.range(0)), "name");
  const HWND list = TheDesk().NewList();
  Append(list, names);
  // Gets the first paint of the new window out of the way before the timing starts.
  TheDesk().Pump();
  LONG top = 0;
  for (auto _ : state) {
    // 7919 shares no factor with 20 or 100,000, so the index asked for differs from the one before
    // and passes through the whole list. With 20 items it runs 0, 19, 18 and so on; with 100,000
    // it runs 7919, 15838.
    top = (top + 7919) % static_cast<LONG>(state.range(0));
    WinSendMsg(list, LM_SETTOPINDEX, MPFROMLONG(top), MPVOID);
    WinUpdateWindow(list);
  }
  WinDestroyWindow(list);
}
BENCHMARK(BM_ScrollAndPaint)->Arg(20)->Arg(kItems)->Unit(benchmark::kMicrosecond);

void BM_PaintVisibleRows(benchmark::State& state) {
  const Names names(static_cast<int>(state.range(0)), "name");
  const HWND list = TheDesk().NewList();
  Append(list, names);
  TheDesk().Pump();
  for (auto _ : state) {
    // WinUpdateWindow paints only what is invalid, so without this the loop would measure nothing.
    WinInvalidateRect(list, nullptr, FALSE);
    WinUpdateWindow(list);
  }
  WinDestroyWindow(list);
}
BENCHMARK(BM_PaintVisibleRows)->Arg(20)->Arg(kItems)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
