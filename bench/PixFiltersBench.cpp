// The effects library's neighbourhood filters and resize on the 6000 x 4000 24-bit picture: the
// 3 x 3 convolution, the median filter, the bilinear resize to 1920 x 1280, the smooth rotation
// by 7 degrees, and the painting thread's local convolution (dabs of radius 50, one core).
// Argument 1 runs on one core, 0 on every core. bench/pixfilters-vs-vips.sh sets them beside
// libvips.
#include <benchmark/benchmark.h>

#include "BenchBitmaps.h"
#include "effects/pixlib.h"

namespace {

using bench::Picture;
using bench::TCores;

constexpr int32_t kSharpen[9] = {-1, -1, -1, -1, 16, -1, -1, -1, -1};

void BM_Pix_Convolution3x3(benchmark::State& state) {
  const TCores cores(state.range(0));
  TBitmap& pic = Picture(0);
  Tmypix pix;
  for (auto _ : state) {
    pix.convolution3x3(pic, 0, 0, pic.Width(), pic.Height(), kSharpen, 8, 0);
    benchmark::DoNotOptimize(pic.ScanLine(0));
  }
}

void BM_Pix_Median3x3(benchmark::State& state) {
  const TCores cores(state.range(0));
  TBitmap& pic = Picture(0);
  Tmypix pix;
  for (auto _ : state) {
    pix.morphological_filter(0, 100, pic, 0, 0, pic.Width(), pic.Height());
    benchmark::DoNotOptimize(pic.ScanLine(0));
  }
}

void BM_Pix_FastSmoothResize(benchmark::State& state) {
  const TCores cores(state.range(0));
  const TBitmap& pic = Picture(0);
  Tmypix pix;
  TBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(pic);
    state.ResumeTiming();
    pix.fastsmoothresize(work, 1920, 1280);
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
}

// Dabs of radius 50 spread over the picture; items per second are dabs per second.
void BM_Pix_LocalConvolutionDab(benchmark::State& state) {
  const TBitmap& pic = Picture(0);
  TBitmap target;
  target.Assign(pic);
  Tmypix pix;
  int32_t i = 0;
  for (auto _ : state) {
    const int32_t x = 60 + (i * 97) % (pic.Width() - 120), y = 60 + (i * 53) % (pic.Height() - 120);
    pix.LocalConvolution(target, pic, Rect(0, 0, pic.Width(), pic.Height()), kSharpen, 8, x, y, 50);
    benchmark::DoNotOptimize(target.ScanLine(y));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Pix_Convolution3x3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pix_Median3x3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pix_FastSmoothResize)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pix_LocalConvolutionDab)->Unit(benchmark::kMicrosecond)->UseRealTime();

namespace {

void BM_Pix_SmoothRotate(benchmark::State& state) {
  const TCores cores(state.range(0));
  const TBitmap& pic = Picture(0);
  Tmypix pix;
  TBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(pic);
    state.ResumeTiming();
    pix.smoothrotate(work, 7 * 3.14159265358979323846 / 180, true, pic.Width() / 2, pic.Height() / 2, 0);
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
}

}  // namespace

BENCHMARK(BM_Pix_SmoothRotate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
