// A 12-megapixel photograph as HEIC (one picture as heif-enc writes it, and
// a grid of 512-pel tiles as phones write it), AVIF and JPEG XL: the whole load
// (identify, open, header, every row into a bitmap) against each library's
// own command-line decoder on the same file writing to tmpfs, the load's
// peak memory against the 24-bit bitmap, the threads each decoder runs on,
// and AVIF through libheif against libavif (the procedure uses the faster).
// Every figure is a ratio measured in this run.
#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_load.h"
#include "heif_items.h"
#include "image_bytes.h"

namespace {

using bench_load::LoadWithMmio;
using bench_load::PeakBytesOfLoad;
using bench_load::Seconds;
using test_bytes::RunTool;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

std::string folder;  // on tmpfs, the tools' output too

struct Format {
  const char* name;
  std::string file;
  std::vector<std::string> tool;  // the library's own decoder, output included
  const char* toolNote;
  double timeRatio = 0, peakRatio = 0;
  long threads = 0;
};
std::map<std::string, Format> formats;

// The most threads the process had while `work` ran, sampled every 100 µs.
template <class Work>
long PeakThreads(Work work) {
  std::atomic<bool> done{false};
  std::atomic<long> peak{0};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), bench_load::StatusField("Threads:"));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  work();
  done = true;
  sampler.join();
  // Less the main thread and the sampler.
  return peak - 2;
}

void BM_LoadVsTool(benchmark::State& state, const std::string& key) {
  Format& f = formats.at(key);
  double mmio = 0, tool = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    HBITMAP bitmap = LoadWithMmio(f.file);
    auto t1 = std::chrono::steady_clock::now();
    GpiDeleteBitmap(bitmap);
    auto t2 = std::chrono::steady_clock::now();
    bool ran = RunTool(f.tool);
    auto t3 = std::chrono::steady_clock::now();
    if (!bitmap || !ran) state.SkipWithError("a load failed");
    mmio += Seconds(t1 - t0);
    tool += Seconds(t3 - t2);
    state.SetIterationTime(Seconds(t1 - t0));
  }
  state.counters["mmio_ms"] = 1000 * mmio / state.iterations();
  state.counters["tool_ms"] = 1000 * tool / state.iterations();
  state.counters["time_ratio"] = f.timeRatio = mmio / tool;
}

void BM_PeakMemory(benchmark::State& state, const std::string& key) {
  Format& f = formats.at(key);
  const double bitmap24 = 3.0 * kWidth * kHeight;
  double worst = 0;
  for (auto _ : state) worst = std::max(worst, PeakBytesOfLoad([&] { return LoadWithMmio(f.file); }));
  state.counters["peak_over_24bit"] = f.peakRatio = worst / bitmap24;
}

// The AVIF file through libheif (AV1 by dav1d as libheif drives it, its
// colour conversion included) against the procedure's libavif load.
double avifLibheifRatio = 0;
void BM_AvifLibheifVsLibavif(benchmark::State& state) {
  const std::string& file = formats.at("avif").file;
  double libheif = 0, libavif = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    heif_context* context = heif_context_alloc();
    heif_context_set_max_decoding_threads(context, static_cast<int>(std::thread::hardware_concurrency()));
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    if (heif_context_read_from_file(context, file.c_str(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok ||
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
            heif_error_Ok)
      state.SkipWithError("libheif failed");
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    auto t1 = std::chrono::steady_clock::now();
    HBITMAP bitmap = LoadWithMmio(file);
    auto t2 = std::chrono::steady_clock::now();
    GpiDeleteBitmap(bitmap);
    libheif += Seconds(t1 - t0);
    libavif += Seconds(t2 - t1);
    state.SetIterationTime(Seconds(t1 - t0));
  }
  state.counters["libheif_ms"] = 1000 * libheif / state.iterations();
  state.counters["libavif_load_ms"] = 1000 * libavif / state.iterations();
  state.counters["libheif_over_libavif"] = avifLibheifRatio = libheif / libavif;
}

bool Encode() {
  const std::string jpeg = folder + "/photo.jpg";
  test_bytes::JpegOptions photo;
  photo.quality = 90;
  bench_load::WritePhotoJpeg(jpeg, kWidth, kHeight, photo);
  const std::string heic = folder + "/photo.heic", avif = folder + "/photo.avif", jxl = folder + "/photo.jxl";
  // Quality settings of the kind phones and export dialogs use.
  if (!RunTool({"heif-enc", "-q", "85", "-p", "preset=fast", jpeg, "-o", heic}) ||
      !RunTool({"avifenc", "-j", "all", "-s", "6", "--min", "18", "--max", "30", jpeg, avif}) ||
      !RunTool({"cjxl", "--lossless_jpeg=0", "-d", "1", "-e", "5", jpeg, jxl}))
    return false;
  // Phones tile their pictures: here 8 × 6 tiles of 512 pels, each the same
  // coded picture, cut to the photograph's size.
  const std::string tileJpeg = folder + "/tile.jpg", tile = folder + "/tile.heic", grid = folder + "/grid.heic";
  bench_load::WritePhotoJpeg(tileJpeg, 512, 512, photo);
  if (!RunTool({"heif-enc", "-q", "85", "-p", "preset=fast", tileJpeg, "-o", tile})) return false;
  mmio_test::Composition tiled;
  tiled.brand = "heic";
  tiled.tiles.assign(8 * 6, mmio_test::PrimaryItem(test_bytes::ReadFile(tile)));
  tiled.columns = 8;
  tiled.width = kWidth;
  tiled.height = kHeight;
  test_bytes::SaveFile(grid, mmio_test::ComposeHeif(tiled));
  formats["heic grid"] = {"HEIC grid", grid, {"heif-convert", "--quiet", grid, folder + "/out.y4m"},
                          "heif-convert to Y4M"};
  formats["heic"] = {"HEIC", heic, {"heif-convert", "--quiet", heic, folder + "/out.y4m"},
                     "heif-convert to Y4M, its cheapest output (no RGB conversion; it has no PPM, and no PNG level)"};
  formats["avif"] = {"AVIF", avif, {"avifdec", "-j", "all", "--png-compress", "0", avif, folder + "/out.png"},
                     "avifdec -j all to PNG level 0"};
  formats["jxl"] = {"JPEG XL", jxl, {"djxl", jxl, folder + "/out.ppm"}, "djxl to PPM"};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/dev/shm/bench-heif-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  folder = pattern;
  if (!Encode()) {
    std::fprintf(stderr, "an encoder failed\n");
    std::filesystem::remove_all(folder);
    return 1;
  }
  for (auto& [key, f] : formats) {
    f.threads = PeakThreads([&] { GpiDeleteBitmap(LoadWithMmio(f.file)); });
    benchmark::RegisterBenchmark((std::string("LoadVsTool/") + f.name).c_str(), BM_LoadVsTool, key)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3);
    benchmark::RegisterBenchmark((std::string("PeakMemory/") + f.name).c_str(), BM_PeakMemory, key)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("AvifLibheifVsLibavif", BM_AvifLibheifVsLibavif)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("12-megapixel loads, mmio / the library's own tool (target <= 1.1):\n");
  for (const auto& [key, f] : formats)
    if (f.timeRatio > 0) std::printf("  %-9s %.3f  (%s)\n", f.name, f.timeRatio, f.toolNote);
  std::printf("peak memory of a load / the 24-bit bitmap (target <= 1.25; the bitmap that is filled keeps 4 bytes "
              "a pel, 1.333 by itself):\n");
  for (const auto& [key, f] : formats)
    if (f.peakRatio > 0) std::printf("  %-9s %.3f\n", f.name, f.peakRatio);
  std::printf("decoder threads during a load (%u cores):\n", std::thread::hardware_concurrency());
  std::printf("  HEIC     %ld (libheif with libde265: one picture)\n", formats["heic"].threads);
  std::printf("  HEIC grid %ld (libheif decodes tiles side by side)\n", formats["heic grid"].threads);
  std::printf("  AVIF     %ld (libavif with dav1d)\n", formats["avif"].threads);
  std::printf("  JPEG XL  %ld (libjxl's parallel runner)\n", formats["jxl"].threads);
  if (avifLibheifRatio > 0)
    std::printf("AVIF through libheif / through libavif = %.3f (%s)\n", avifLibheifRatio,
                avifLibheifRatio > 1 ? "libavif is faster: the AVIF procedure uses it" : "libheif is faster here");
  std::filesystem::remove_all(folder);
  return 0;
}
