// The colour management's cost: a 24-megapixel JPEG loaded the loader's way
// (into a bitmap) with a Display P3 profile, with an sRGB profile and
// without any, the same compressed pels each time, all three in every
// iteration (each going first in turn) so that the machine's noise falls on
// all alike. Printed as ratios against the untagged load (the fastest
// iteration of each), and the P3 load's peak memory against the bitmap's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "bench_load.h"
#include "colour_profiles.h"
#include "image_bytes.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::string untagged, p3, srgb;
double p3Ratio = 0, srgbRatio = 0, peakRatio = 0;

using bench_load::Seconds;

double TimedLoad(const std::string& path, benchmark::State& state) {
  auto start = std::chrono::steady_clock::now();
  HBITMAP bitmap = bench_load::LoadWithMmio(path);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (!bitmap) state.SkipWithError("a load failed");
  GpiDeleteBitmap(bitmap);
  return seconds;
}

void BM_ColourManagedJpegLoads(benchmark::State& state) {
  double best[3];
  std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::max());
  const std::string* paths[3] = {&untagged, &p3, &srgb};
  unsigned first = 0;
  for (auto _ : state) {
    // Each goes first in turn, so that no place in the round favours one.
    double times[3];
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned i = (first + k) % 3;
      times[i] = TimedLoad(*paths[i], state);
    }
    first = (first + 1) % 3;
    for (int i = 0; i < 3; ++i) best[i] = std::min(best[i], times[i]);
    state.SetIterationTime(times[1]);
  }
  state.counters["untagged_ms"] = 1000 * best[0];
  state.counters["p3_ms"] = 1000 * best[1];
  state.counters["srgb_ms"] = 1000 * best[2];
  state.counters["p3_ratio"] = p3Ratio = best[1] / best[0];
  state.counters["srgb_ratio"] = srgbRatio = best[2] / best[0];
}
BENCHMARK(BM_ColourManagedJpegLoads)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(10);

void BM_ColourManagedJpegPeakMemory(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    double bytes = bench_load::PeakBytesOfLoad([] { return bench_load::LoadWithMmio(p3); });
    if (bytes < 0) state.SkipWithError("could not measure");
    worst = std::max(worst, bytes);
  }
  state.counters["peak_over_bitmap"] = peakRatio = worst / (4.0 * kWidth * kHeight);
}
BENCHMARK(BM_ColourManagedJpegPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/bench-colour-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string folder = pattern;
  untagged = folder + "/untagged.jpg";
  p3 = folder + "/p3.jpg";
  srgb = folder + "/srgb.jpg";
  test_bytes::JpegOptions options;
  options.quality = 90;
  bench_load::WritePhotoJpeg(untagged, kWidth, kHeight, options);
  options.icc = test_colour::DisplayP3Profile();
  bench_load::WritePhotoJpeg(p3, kWidth, kHeight, options);
  options.icc = test_bytes::ReadFile(test_colour::kSrgbFile);
  bench_load::WritePhotoJpeg(srgb, kWidth, kHeight, options);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (p3Ratio > 0) {
    std::printf("Display P3 JPEG load / untagged = %.3f (target <= 1.15)\n", p3Ratio);
    std::printf("sRGB-tagged JPEG load / untagged = %.3f (target <= 1.01)\n", srgbRatio);
  }
  if (peakRatio > 0) std::printf("Display P3 JPEG load peak memory / bitmap size = %.3f (target <= 1.25)\n", peakRatio);
  std::filesystem::remove_all(folder);
  return 0;
}
