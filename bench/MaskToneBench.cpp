// The bitmap editor's analyser, mask blend, nearest-pixel resize, shadows mask and adaptive
// exposure on the 6000 x 4000 24-bit picture (ZL_BENCH_PICTURE when set; bench/masks-vs-vips.sh
// hands libvips the same one). Argument 1 runs on one core, 0 on every core.
#include <benchmark/benchmark.h>

#include "BenchBitmaps.h"
#include "effects/bitmapeditor/BEHistogram.h"
#include "effects/bitmapeditor/BEMask.h"

namespace {

using bench::Picture;
using bench::TCores;

TRect All(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

void BM_BEM_HistogramFromBMP(benchmark::State& state) {
  const TCores cores(state.range(0));
  const TBitmap& pic = Picture(0);
  TbeHistogram h;
  for (auto _ : state) {
    h.GetHistogramfromBMP(&pic, All(pic));
    benchmark::DoNotOptimize(h.Data().data());
  }
}

// A full mask: every pixel takes the source (the same work whatever the pixels became).
void BM_BEM_MaskCopyBitmapFull(benchmark::State& state) {
  const TCores cores(state.range(0));
  TBitmap& dest = Picture(0);
  const TBitmap& source = Picture(1);
  TBEMask mask;
  mask.Define(dest.Width(), dest.Height(), 0, 0, 255);
  for (auto _ : state) {
    mask.CopyBitmap(&dest, &source, 255, blmnormal, false, false);
    benchmark::DoNotOptimize(dest.ScanLine(0));
  }
}

void BM_BEM_FastResizeTo1920(benchmark::State& state) {
  const TCores cores(state.range(0));
  const TBitmap& pic = Picture(0);
  Tbitmapeditor ed;
  for (auto _ : state) {
    state.PauseTiming();  // the copy is not the resize
    TBitmap b;
    b.Assign(pic);
    state.ResumeTiming();
    ed._FastResize(&b, 1920, 1280);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}

void BM_BEM_ShadowsMaskDownsampled(benchmark::State& state) {
  const TCores cores(state.range(0));
  const TBitmap& pic = Picture(0);
  TBEMask mask;
  for (auto _ : state) {
    mask.GetFromBMPShadows(&pic, 10, false, eqm_None, true);
    benchmark::DoNotOptimize(mask.Values().data());
  }
}

void BM_BEM_AdaptiveExposure(benchmark::State& state) {
  const TCores cores(state.range(0));
  TBitmap& pic = Picture(0);
  Tbitmapeditor ed;
  for (auto _ : state) {
    ed._AdaptiveExposure(&pic, All(pic), true, 75, 4, 21, true);
    benchmark::DoNotOptimize(pic.ScanLine(0));
  }
}

}  // namespace

BENCHMARK(BM_BEM_HistogramFromBMP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BEM_MaskCopyBitmapFull)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BEM_FastResizeTo1920)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BEM_ShadowsMaskDownsampled)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BEM_AdaptiveExposure)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
