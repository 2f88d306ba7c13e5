// Loads for the image I/O benchmarks, the loader's way (the whole load into
// a bitmap), and the peak memory of a load in a child process of its own.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image_bytes.h"
#include "mmio/mmio.h"
#include "pmgpi/pmgpi.h"

namespace bench_load {

// A photograph-like picture: gradients with fine noise, so that the
// entropy decoder has real work.
inline void WritePhotoJpeg(const std::string& path, int width, int height, const test_bytes::JpegOptions& options) {
  uint32_t seed = 7;
  test_bytes::WriteJpeg(path, width, height, options, [&seed, width, height](uint32_t line, uint8_t* row) {
    int y = static_cast<int>(line);
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525 + 1013904223;
      int noise = static_cast<int>(seed >> 28) - 8;
      row[3 * x] = static_cast<uint8_t>(std::clamp(x * 255 / width + noise, 0, 255));
      row[3 * x + 1] = static_cast<uint8_t>(std::clamp(y * 255 / height + noise, 0, 255));
      row[3 * x + 2] = static_cast<uint8_t>(std::clamp(((x ^ y) & 0xFF) / 2 + noise + 64, 0, 255));
    }
  });
}

// The loader's way: returns the filled bitmap (the caller deletes it).
inline HBITMAP LoadWithMmio(const std::string& path) {
  MMFORMATINFO format{};
  FOURCC storage;
  if (mmioIdentifyFile(path.c_str(), nullptr, &format, &storage, 0, 0) != MMIO_SUCCESS) return 0;
  MMIOINFO info{};
  info.fccIOProc = format.fccIOProc;
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  HMMIO h = mmioOpen(path.c_str(), &info, MMIO_READ | MMIO_DENYWRITE | MMIO_NOIDENTIFY);
  if (!h) return 0;
  MMIMAGEHEADER header;
  LONG got;
  if (mmioGetHeader(h, &header, sizeof header, &got, 0, 0) != MMIO_SUCCESS) {
    mmioClose(h, 0);
    return 0;
  }
  PSZ dop[2] = {nullptr, const_cast<PSZ>("DISPLAY")};
  HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 2, dop, NULLHANDLE);
  SIZEL size{0, 0};
  HPS hps = GpiCreatePS(0, hdc, &size, PU_PELS | GPIF_DEFAULT | GPIT_MICRO | GPIA_ASSOC);
  ULONG width = header.mmbiHeader.cx & 0xFFFF, height = header.mmbiHeader.cy & 0xFFFF;
  size_t stride = ((width * header.mmbiHeader.cBitCount + 31) / 32) * 4;
  std::vector<char> row(stride);
  HBITMAP bitmap = GpiCreateBitmap(hps, &header.mmbiHeader, 0, nullptr, nullptr);
  GpiSetBitmap(hps, bitmap);
  auto* table = reinterpret_cast<PBITMAPINFO2>(&header.mmbiHeader);
  for (ULONG i = 0; i < height; ++i) {
    mmioRead(h, row.data(), static_cast<LONG>(stride));
    GpiSetBitmapBits(hps, static_cast<LONG>(i), 1, reinterpret_cast<PBYTE>(row.data()), table);
  }
  GpiSetBitmap(hps, NULLHANDLE);
  GpiDestroyPS(hps);
  DevCloseDC(hdc);
  mmioClose(h, 0);
  return bitmap;
}

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline long StatusField(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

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

}  // namespace bench_load
