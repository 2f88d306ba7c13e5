// Painting the 160 × 160 canvas: the cost of a dropping stretch should follow
// the target, so a 24-megapixel source costs about what a tiny one does, on
// a surface of the scale 1 and of the scale 2 (320 × 320 device pixels).
// Filling a large bitmap and drawing text show the other costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "../support/bench_ratios.h"
#include "pmgpi/gpi_surface.h"
#include "pmgpi/pmgpi.h"

namespace {

// Arguments: the source's size and the surface's scale in thousandths.
void PaintCanvas(benchmark::State& state) {
  const auto cx = static_cast<LONG>(state.range(0)), cy = static_cast<LONG>(state.range(1));
  const display::Scale scale = display::Scale::FromFactor(static_cast<double>(state.range(2)) / display::Scale::kOne);
  std::vector<uint32_t> source(static_cast<size_t>(cx) * cy);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  HBITMAP hbm = gpi::CreateBitmapFromPels(source.data(), cx, cy);
  const LONG side = scale.Edge(160);
  std::vector<uint32_t> pels(static_cast<size_t>(side) * side);
  HPS hps = gpi::CreateSurfacePS(gpi::Surface{pels.data(), side, side, side, scale}, POINTL{0, 0},
                                 RECTL{0, 0, 160, 160});
  const LONG y0 = cx > cy ? (160 - cy * 160 / cx) / 2 : 0;
  const LONG x0 = cx > cy ? 0 : (160 - cx * 160 / cy) / 2;
  for (auto _ : state) {
    POINTL pts[4] = {{x0, y0}, {160 - x0, 160 - y0}, {0, 0}, {cx, cy}};
    GpiWCBitBlt(hps, hbm, 4, pts, ROP_SRCCOPY, BBO_IGNORE);
    benchmark::DoNotOptimize(pels.data());
  }
  GpiDestroyPS(hps);
  GpiDeleteBitmap(hbm);
}
BENCHMARK(PaintCanvas)
    ->Args({6000, 4000, 1000})
    ->Args({100, 100, 1000})
    ->Args({6000, 4000, 2000})
    ->Args({100, 100, 2000})
    ->UseRealTime();

void DrawTenListRows(benchmark::State& state) {
  std::vector<uint32_t> pels(300 * 170, 0xFFFFFF);
  HPS hps = gpi::CreateSurfacePS(gpi::Surface{pels.data(), 300, 170, 300, {}}, POINTL{0, 0}, RECTL{0, 0, 300, 170});
  const char* name = "holiday_photo_0042.jpeg";
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      POINTL at{2, 4 + 16 * i};
      GpiCharStringAt(hps, &at, static_cast<LONG>(std::strlen(name)), name);
    }
    benchmark::DoNotOptimize(pels.data());
  }
  GpiDestroyPS(hps);
}
BENCHMARK(DrawTenListRows);

// The loader's side of a 24-megapixel load: a fresh bitmap filled row by row
// from 24-bit scan lines.
void FillLargeBitmap(benchmark::State& state) {
  constexpr LONG cx = 6000, cy = 4000;
  std::vector<BYTE> row(cx * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<BYTE>(i * 7);
  PSZ data[2] = {nullptr, const_cast<PSZ>("DISPLAY")};
  HDC hdc = DevOpenDC(0, OD_MEMORY, "*", 2, data, NULLHANDLE);
  SIZEL size{0, 0};
  HPS hps = GpiCreatePS(0, hdc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
  BITMAPINFOHEADER2 header{};
  header.cbFix = sizeof header;
  header.cx = cx;
  header.cy = cy;
  header.cPlanes = 1;
  header.cBitCount = 24;
  for (auto _ : state) {
    HBITMAP hbm = GpiCreateBitmap(hps, &header, 0, nullptr, nullptr);
    GpiSetBitmap(hps, hbm);
    for (LONG i = 0; i < cy; ++i)
      GpiSetBitmapBits(hps, i, 1, row.data(), reinterpret_cast<PBITMAPINFO2>(&header));
    GpiSetBitmap(hps, NULLHANDLE);
    GpiDeleteBitmap(hbm);
  }
  GpiDestroyPS(hps);
  DevCloseDC(hdc);
}
BENCHMARK(FillLargeBitmap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("paint 24 MP / paint 100 x 100, scale 1:  %.3f (target <= 1.5)\n",
              reporter.Ratio("PaintCanvas/6000/4000/1000/real_time", "PaintCanvas/100/100/1000/real_time"));
  std::printf("paint 24 MP / paint 100 x 100, scale 2:  %.3f (target <= 1.5)\n",
              reporter.Ratio("PaintCanvas/6000/4000/2000/real_time", "PaintCanvas/100/100/2000/real_time"));
  return 0;
}
