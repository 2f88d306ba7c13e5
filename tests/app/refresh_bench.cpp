// Refreshing a folder of 100,000 files and 200 folders (directory list, file
// list and title) on a real client window, against `ls -lU` of the same
// folder in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "browser/browser.h"
#include "doscalls/doscalls.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 100000;
constexpr int kFolders = 200;

double refreshSeconds = 0;
double listSeconds = 0;
// Plain storage: set by the early constructor, before any static initialiser.
char benchFolder[4096];
HWND client = NULLHANDLE;

void MakeTree(const std::string& root) {
  char name[32];
  for (int i = 0; i < kFolders; ++i) {
    std::snprintf(name, sizeof name, "/folder%03d", i);
    fs::create_directory(root + name);
  }
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "/image%06d.jpg", i);
    int fd = open((root + name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
  }
}

MRESULT PlainWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

template <typename Body>
double SecondsPerIteration(benchmark::State& state, Body body) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

void BM_RefreshLists(benchmark::State& state) {
  refreshSeconds = SecondsPerIteration(state, [] { RefreshLists(client, REFRESH_FOLDER); });
}
BENCHMARK(BM_RefreshLists)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_LsLU(benchmark::State& state) {
  std::string command = "ls -lU '" + std::string(benchFolder) + "' > /dev/null";
  listSeconds = SecondsPerIteration(state, [&] {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ls failed");
  });
}
BENCHMARK(BM_LsLU)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The drive map is read before main runs: a constructor that runs ahead of
// every static initialiser chooses a fresh folder as drive C, and with it
// the headless display and no driver.
__attribute__((constructor(101))) void ChooseEnvironment() {
  std::string pattern = (fs::temp_directory_path() / "picmoor-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::exit(1);
  std::snprintf(benchFolder, sizeof benchFolder, "%s", fs::canonical(pattern).c_str());
  setenv("PICMOOR_DISPLAY", "headless", 1);
  setenv("PICMOOR_DRIVER", "none", 1);
  setenv("PICMOOR_DRIVES", ("C=" + std::string(benchFolder)).c_str(), 1);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::printf("making %d files and %d folders in %s\n", kFiles, kFolders, benchFolder);
  MakeTree(benchFolder);

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchClient", PlainWndProc, 0, 0);
  WinRegisterClass(hab, "Canvas", PlainWndProc, 0, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "BenchClient", "", 0, NULLHANDLE, 0, &client);
  WinSetWindowPos(frame, NULLHANDLE, 0, 0, 430, 220, SWP_SIZE | SWP_SHOW);
  CreateChildWindows(client);
  WinSetWindowText(WinWindowFromID(client, ID_MASK), "*.*");
  DosSetCurrentDir("C:\\");

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (refreshSeconds > 0 && listSeconds > 0)
    std::printf("refresh / ls -lU = %.3f (target <= 0.75): %.1f ms against %.1f ms\n", refreshSeconds / listSeconds,
                refreshSeconds * 1e3, listSeconds * 1e3);

  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  std::error_code ignored;
  fs::remove_all(benchFolder, ignored);
  return 0;
}
