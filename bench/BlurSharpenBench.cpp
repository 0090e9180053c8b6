// Blur, unsharp mask, 5 x 5 median, the recursive Gaussian, the 3 x 3 filter and the square
// convolutions of the processing component on a
// 6000 x 4000 24-bit picture (ZL_BENCH_PICTURE when set, as in ProcessingBench.cpp). Argument 1
// runs on one core, 0 on every core; the second argument is the radius where there is one.
#include <benchmark/benchmark.h>

#include "BenchCores.h"

#include <cstdint>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxGaussBlur.h"
#include "BenchPxPicture.h"

namespace {

// Each run works on a fresh copy (untimed), touched before the clock starts.
template <typename Op>
void OnCopy(benchmark::State& state, Op op) {
  const bench::TCores cores(state.range(0));
  TPxBitmap work;
  work.SetLocation(pxMemory);
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(&bench::Picture());
    auto proc = TPixoProc::CreateFromBitmap(&work);
    state.ResumeTiming();
    op(*proc);
    benchmark::DoNotOptimize(work.GetScanLine(0));
  }
}

void BM_ProcBlur(benchmark::State& state) {
  const double r = static_cast<double>(state.range(1));
  OnCopy(state, [&](TPixoProc& p) { p.Blur(r); });
}
void BM_ProcUnsharpMask(benchmark::State& state) {
  OnCopy(state, [](TPixoProc& p) { p.UnsharpMask(2, 1, 0); });
}
void BM_ProcMedian5(benchmark::State& state) {
  OnCopy(state, [](TPixoProc& p) { p.MedianFilter(5, 5, 0, 0, 1, 0, mfMedianFilter); });
}
void BM_RecursiveGauss120(benchmark::State& state) {
  const TPxBitmap& pic = bench::Picture();
  const int32_t W = pic.Width(), H = pic.Height();
  std::vector<float> src(static_cast<size_t>(W) * H, 0.5f), dst(src.size(), 0.0f);
  for (auto _ : state) {
    PxRecursiveGaussBlur1995(src.data(), dst.data(), W, H, 120);
    benchmark::DoNotOptimize(dst.data());
  }
}

void BM_ApplyFilter3x3(benchmark::State& state) {
  const TGraphFilter f{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16};
  OnCopy(state, [&](TPixoProc& p) { p.ApplyFilter(f); });
}
void BM_Convolve(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(1));
  const std::vector<double> k(static_cast<size_t>(n) * n, 1.0);
  OnCopy(state, [&](TPixoProc& p) { p.Convolve(k, n, n, 1.0 / (n * n)); });
}

BENCHMARK(BM_ApplyFilter3x3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convolve)->Args({1, 7})->Args({0, 7})->Args({1, 15})->Args({0, 15})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcBlur)->Args({1, 2})->Args({0, 2})->Args({1, 10})->Args({0, 10})->Args({1, 40})->Args({0, 40})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcUnsharpMask)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcMedian5)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecursiveGauss120)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
