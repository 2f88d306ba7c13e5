// Listing a folder of 100,000 files with the platform's search against
// `ls -lU` on the same folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "doscalls/doscalls.h"
#include "temp_tree.h"

namespace {

constexpr int kFiles = 100000;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string dir = MakeTempDir();
    for (int i = 0; i < kFiles; ++i) {
      // A file that cannot be made is passed over here and shows later as a wrong count.
      FILE* f = fopen((dir + "/image" + std::to_string(i) + ".jpg").c_str(), "w");
      if (f) fclose(f);
    }
    // The search goes through the drive map, so the map is reloaded once C: names the new folder.
    setenv("PICMOOR_DRIVES", ("C=" + dir).c_str(), 1);
    dos::ReloadDriveMap();
    std::atexit([] { fs::remove_all(Folder()); });
    return dir;
  }();
  return folder;
}

void BM_FindFirstNext(benchmark::State& state) {
  // Builds the folder before the timed loop starts.
  Folder();
  for (auto _ : state) {
    alignas(4) char buf[286];
    HDIR h = HDIR_SYSTEM;
    ULONG count = 1;
    int n = 0;
    APIRET rc = DosFindFirst("C:\\*.*", &h, FILE_ARCHIVED | FILE_READONLY, buf, sizeof buf, &count, FIL_STANDARD);
    while (rc == NO_ERROR) {
      ++n;
      // count is both input and output: how many entries to return, then how many came back. It is
      // set again before each call.
      count = 1;
      rc = DosFindNext(h, buf, sizeof buf, &count);
    }
    DosFindClose(h);
    if (n != kFiles) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_FindFirstNext)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LsLU(benchmark::State& state) {
  std::string command = "ls -lU '" + Folder() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ls failed");
  }
}
// ls runs in a child process, whose work this process's CPU time would miss; hence real time.
BENCHMARK(BM_LsLU)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
