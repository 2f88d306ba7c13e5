// What the image I/O benchmarks share: a load the loader's way into a real
// bitmap, and the peak memory of a load measured in a child process.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "mmio/mmio.h"
#include "pmgpi/pmgpi.h"

namespace mmio_bench {

// Identify, open translated, header, every row into a bitmap through
// GpiSetBitmapBits; the filled bitmap (the caller deletes it), 0 when a step
// fails.
HBITMAP LoadWithMmio(const std::string& path);

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A photograph-like JPEG (quality 90): gradients with fine noise, so that
// the entropy decoder has real work.
void WritePhotoJpeg(const std::string& path, int width, int height);

// A field of /proc/self/status in kB (or a count), -1 when missing.
long StatusField(const char* key);

// Peak resident growth of one load, in a child process of its own: the
// memory that earlier loads freed is handed back and the peak mark reset
// first, so only the load counts.
template <class Load>
double PeakBytesOfLoad(Load load) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = StatusField("VmRSS:");
    auto keep = load();
    long peak = StatusField("VmHWM:");
    benchmark::DoNotOptimize(keep);
    double bytes = static_cast<double>(peak - before) * 1024;
    ssize_t written = write(fds[1], &bytes, sizeof bytes);
    _exit(written == sizeof bytes ? 0 : 1);
  }
  close(fds[1]);
  double bytes = -1;
  if (read(fds[0], &bytes, sizeof bytes) != sizeof bytes) bytes = -1;
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  return bytes;
}

}  // namespace mmio_bench
