// The whole load of a 24-megapixel JPEG (identify, open, header, every row
// into a bitmap through GpiSetBitmapBits) against TurboJPEG decoding the
// same file to a bottom-up BGR buffer, and the load's peak memory against
// the bitmap's own size; the load of a camera raw holding that JPEG as its
// full-size preview against the JPEG's own load. The figures are printed as
// ratios.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_load.h"
#include "image_bytes.h"
#include "mmio/mmio.h"
#include "pmgpi/pmgpi.h"

namespace {

using bench_load::LoadWithMmio;
using bench_load::PeakBytesOfLoad;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::string folder;
std::string jpegPath;
std::string dngPath;
double timeRatio = 0, peakRatio = 0, turboPeakRatio = 0, rawRatio = 0;

void WriteJpeg(const std::string& path) {
  test_bytes::JpegOptions options;
  options.quality = 90;
  bench_load::WritePhotoJpeg(path, kWidth, kHeight, options);
}

// The reference: the file read whole, then one TurboJPEG call into a fresh
// bottom-up BGR buffer.
std::unique_ptr<uint8_t[]> LoadWithTurboJpeg(const std::string& path) {
  std::vector<unsigned char> data(std::filesystem::file_size(path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  size_t got = f ? std::fread(data.data(), 1, data.size(), f) : 0;
  if (f) std::fclose(f);
  data.resize(got);
  tjhandle tj = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  tjDecompressHeader3(tj, data.data(), data.size(), &width, &height, &subsampling, &colourspace);
  std::unique_ptr<uint8_t[]> pels(new uint8_t[static_cast<size_t>(width) * height * 3]);
  tjDecompress2(tj, data.data(), data.size(), pels.get(), width, 0, height, TJPF_BGR, TJFLAG_BOTTOMUP);
  tjDestroy(tj);
  return pels;
}

using bench_load::Seconds;

// Both loads in turn in every iteration, so that the machine's noise falls
// on both alike.
void BM_JpegLoadVsTurboJpeg(benchmark::State& state) {
  double mmio = 0, turbo = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    HBITMAP bitmap = LoadWithMmio(jpegPath);
    auto t1 = std::chrono::steady_clock::now();
    GpiDeleteBitmap(bitmap);
    auto t2 = std::chrono::steady_clock::now();
    auto pels = LoadWithTurboJpeg(jpegPath);
    auto t3 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(pels.get());
    if (!bitmap) state.SkipWithError("the mmio load failed");
    mmio += Seconds(t1 - t0);
    turbo += Seconds(t3 - t2);
    state.SetIterationTime(Seconds(t1 - t0));
  }
  state.counters["mmio_ms"] = 1000 * mmio / state.iterations();
  state.counters["turbojpeg_ms"] = 1000 * turbo / state.iterations();
  state.counters["time_ratio"] = timeRatio = mmio / turbo;
}
BENCHMARK(BM_JpegLoadVsTurboJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The raw's load finds the preview through LibRaw and decodes it in place;
// the two loads alternate, each going first every other time.
void BM_RawPreviewVsItsJpeg(benchmark::State& state) {
  double raw = 0, jpeg = 0;
  bool rawFirst = true;
  auto timed = [](const std::string& path, double& total) {
    auto t0 = std::chrono::steady_clock::now();
    HBITMAP bitmap = LoadWithMmio(path);
    auto t1 = std::chrono::steady_clock::now();
    total += Seconds(t1 - t0);
    GpiDeleteBitmap(bitmap);
    return bitmap != 0;
  };
  for (auto _ : state) {
    double before = raw;
    bool loaded = rawFirst ? timed(dngPath, raw) && timed(jpegPath, jpeg) : timed(jpegPath, jpeg) && timed(dngPath, raw);
    if (!loaded) state.SkipWithError("a load failed");
    rawFirst = !rawFirst;
    state.SetIterationTime(raw - before);
  }
  state.counters["raw_ms"] = 1000 * raw / state.iterations();
  state.counters["jpeg_ms"] = 1000 * jpeg / state.iterations();
  state.counters["time_ratio"] = rawRatio = raw / jpeg;
}
BENCHMARK(BM_RawPreviewVsItsJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_JpegLoadPeakMemory(benchmark::State& state) {
  const double bitmapBytes = 4.0 * kWidth * kHeight;
  double worst = 0, turbo = 0;
  for (auto _ : state) {
    double mmio = PeakBytesOfLoad([] { return LoadWithMmio(jpegPath); });
    turbo = PeakBytesOfLoad([] { return LoadWithTurboJpeg(jpegPath).release(); });
    if (mmio < 0) state.SkipWithError("could not measure");
    worst = std::max(worst, mmio);
  }
  state.counters["peak_over_bitmap"] = peakRatio = worst / bitmapBytes;
  state.counters["turbojpeg_peak_over_bitmap"] = turboPeakRatio = turbo / bitmapBytes;
}
BENCHMARK(BM_JpegLoadPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/bench-mmio-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  folder = pattern;
  jpegPath = folder + "/big.jpg";
  WriteJpeg(jpegPath);
  dngPath = folder + "/big.dng";
  test_bytes::WriteDng(dngPath,
                       {kWidth, kHeight, 1, [](uint32_t x, uint32_t y) { return uint16_t(((x ^ y) & 0x3FF) + 500); }},
                       {kWidth, kHeight, test_bytes::ReadFile(jpegPath)});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (timeRatio > 0) std::printf("JPEG load time: mmio / TurboJPEG = %.3f (target <= 1.15)\n", timeRatio);
  if (peakRatio > 0)
    std::printf("JPEG load peak memory / bitmap size = %.3f (target <= 1.25; TurboJPEG's buffer alone: %.3f)\n",
                peakRatio, turboPeakRatio);
  if (rawRatio > 0)
    std::printf("Raw with a full-size JPEG preview: load / that JPEG's load = %.3f (target <= 1.2; both decoded "
                "by libjpeg-turbo on one thread, LibRaw only finding the preview)\n",
                rawRatio);
  std::filesystem::remove_all(folder);
  return 0;
}
