// The filter library stand-in's heavy filters on a 6000 x 4000 24-bit picture, through the bridge
// (input to output bitmap): the Gaussian at sigma 2, 10 and 50, the median of 3, 5 and 9, Canny
// edges (on the picture's 8-bit gray), the bilateral filter and oil paint. The picture is the binary
// PPM named by ZL_BENCH_PICTURE when set (bench/filters-vs-vips.sh hands libvips the same one),
// else noise. The second argument 1 runs on one core, 0 on every core.
#include <benchmark/benchmark.h>

#include "BenchCores.h"

#include <cstdlib>

#include "BenchPictures.h"
#include "effects/filters/ImgSource_Wrapper.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

namespace {

TBitmap& Picture(bool gray) {
  static TBitmap colour, mono;
  static bool made = false;
  if (!made) {
    const char* path = std::getenv("ZL_BENCH_PICTURE");
    if (!path || !bench::ReadPPM(path, colour)) {
      colour.SetPixelFormat(pf24bit);
      colour.SetSize(6000, 4000);
      bench::Noise(colour, 11);
    }
    mono.SetPixelFormat(pf8bit);
    mono.SetSize(colour.Width(), colour.Height());
    for (int32_t y = 0; y < colour.Height(); ++y) {
      const auto* s = static_cast<const uint8_t*>(colour.ScanLine(y));
      auto* d = static_cast<uint8_t*>(mono.ScanLine(y));
      for (int32_t x = 0; x < colour.Width(); ++x, s += 3) d[x] = static_cast<uint8_t>((s[0] + 6 * s[1] + 3 * s[2]) / 10);
    }
    made = true;
  }
  return gray ? mono : colour;
}

using TBridgeOp = void (TImgSource::*)(TZL_ProcFilter*, TBitmap*, TBitmap*) const;

void Run(benchmark::State& state, TZL_ProcFilter& f, TBridgeOp op, bool gray = false) {
  const bench::TCores cores(state.range(1));
  TImgSource bridge(true);
  // The output is allocated and touched before the clock starts (Canny takes 8-bit bitmaps on
  // both sides), so the first iteration does not time fresh pages.
  TBitmap out;
  out.Assign(Picture(gray));
  for (auto _ : state) {
    (bridge.*op)(&f, &Picture(gray), &out);
    benchmark::DoNotOptimize(out.ScanLine(0));
  }
}

void BM_FLT_Gaussian(benchmark::State& state) {
  TZL_ProcFilter f;
  f.Params().AddParam("Sigma", static_cast<double>(state.range(0)), pt_double);
  Run(state, f, &TImgSource::Process_GBlur);
}

void BM_FLT_Median(benchmark::State& state) {
  TZL_ProcFilter f;
  f.Params().AddParam("FilterSize", ZL_FilterValue(static_cast<int32_t>(state.range(0))), pt_Cardinal);
  f.Params().AddParam("FilterAmt", 1.0, pt_double);
  Run(state, f, &TImgSource::Process_MedianFilter);
}

void BM_FLT_Canny(benchmark::State& state) {
  TZL_ProcFilter f;
  f.Params().AddParam("Sigma", 1.4, pt_double);
  f.Params().AddParam("Low", 0.1, pt_double);
  f.Params().AddParam("High", 0.3, pt_double);
  Run(state, f, &TImgSource::Process_Canny_Edges_Detect, true);
}

void BM_FLT_Bilateral(benchmark::State& state) {
  TZL_ProcFilter f;
  f.Params().AddParam("FilterSize", ZL_FilterValue(static_cast<int32_t>(state.range(0))), pt_Cardinal);
  f.Params().AddParam("FilterType", ZL_FilterValue(0), pt_Cardinal);
  f.Params().AddParam("Sigma", 25.0, pt_double);
  Run(state, f, &TImgSource::Process_BilateralFilter);
}

void BM_FLT_OilPaint(benchmark::State& state) {
  TZL_ProcFilter f;
  f.Params().AddParam("BrushSize", ZL_FilterValue(static_cast<int32_t>(state.range(0))), pt_Cardinal);
  f.Params().AddParam("MaxDensity", ZL_FilterValue(12), pt_Cardinal);
  Run(state, f, &TImgSource::Process_OilPAint);
}

}  // namespace

BENCHMARK(BM_FLT_Gaussian)->ArgsProduct({{2, 10, 50}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FLT_Median)->ArgsProduct({{3, 5, 9}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FLT_Canny)->ArgsProduct({{0}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FLT_Bilateral)->ArgsProduct({{5}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FLT_OilPaint)->ArgsProduct({{3}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
