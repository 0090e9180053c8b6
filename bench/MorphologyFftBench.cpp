// Maximum and minimum (window half-widths 1 and 3) of the 6000 x 4000 picture, and the Fourier
// transform of a 2048 x 2048 grey picture forth and back. Argument 1 runs on one core, 0 on
// every core (the transform has one thread).
#include <benchmark/benchmark.h>

#include "BenchCores.h"

#include <memory>

#include "BenchPxPicture.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/processing/PxFtImage.h"
#include "imaging/processing/PxMorphology.h"

namespace {

// Shared body of the four morphology runs: Kind picks maximum or minimum, and r is the half-width,
// so 1 gives a 3 x 3 window and 3 a 7 x 7 one.
void RunMorphology(benchmark::State& state, int32_t Kind, int32_t r) {
  const bench::TCores cores(state.range(0));
  TPxBitmap& src = bench::Picture();
  TPxBitmap work;
  work.SetLocation(pxMemory);
  for (auto _ : state) {
    // MorphologyRect writes its result into work, so each iteration starts again from src;
    // otherwise later runs would filter an already filtered picture. The copy stays outside the
    // timing.
    state.PauseTiming();
    work.Assign(&src);
    state.ResumeTiming();
    MorphologyRect(&work, r, Kind, {}, nullptr, 0, 0, work.Width(), work.Height());
    benchmark::DoNotOptimize(work.GetScanLine(0));
  }
}

void BM_MorphMaximum1(benchmark::State& s) { RunMorphology(s, pxmMaximum, 1); }
void BM_MorphMaximum3(benchmark::State& s) { RunMorphology(s, pxmMaximum, 3); }
void BM_MorphMinimum1(benchmark::State& s) { RunMorphology(s, pxmMinimum, 1); }
void BM_MorphMinimum3(benchmark::State& s) { RunMorphology(s, pxmMinimum, 3); }
// Arg becomes state.range(0), which sets the cores. Wall-clock time is reported because the main
// thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_MorphMaximum1)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MorphMaximum3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MorphMinimum1)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MorphMinimum3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 2048 x 2048 top-left corner of the picture.
TPxBitmap& Square() {
  // Built on the first call and kept for both transform benchmarks; they call Square before their
  // loops, so the crop is never timed.
  static const std::unique_ptr<TPxBitmap> sq = [] {
    auto b = std::make_unique<TPxBitmap>(2048, 2048, px24RGB);
    bench::Picture().CopyRectTo(b.get(), 0, 0, 0, 0, 2048, 2048);
    return b;
  }();
  return *sq;
}

void BM_FFTBuildFT2048(benchmark::State& state) {
  TPxBitmap& sq = Square();
  for (auto _ : state) {
    // A new object each iteration, so its construction and destruction count in the figure.
    TPxFtImage ft;
    ft.BuildFT(&sq, pxitGrayscale);
    benchmark::DoNotOptimize(ft.GetComplexImage(0, 0).real_gray);
  }
}
void BM_FFTBuildBitmap2048(benchmark::State& state) {
  TPxFtImage ft;
  // The forward transform runs once, untimed; the loop measures only the way back to a bitmap.
  ft.BuildFT(&Square(), pxitGrayscale);
  TPxBitmap out;
  out.SetLocation(pxMemory);
  for (auto _ : state) {
    ft.BuildBitmap(&out);
    benchmark::DoNotOptimize(out.GetScanLine(0));
  }
}
// No Arg here, so these two functions must not read state.range(0).
BENCHMARK(BM_FFTBuildFT2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FFTBuildBitmap2048)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
