// The joint bilateral filter alone, as the editor's noise removal calls it on the 6000 x 4000
// 24-bit picture (ZL_BENCH_PICTURE when set, else noise): window 15 (radius 7), sigma 25, every
// byte, input to output. The first argument is the path: 1 the row-by-row AVX2 loop (what a
// processor without AVX-512 runs), 2 the AVX-512 blocks (the plain path is the AVX2 loop's code
// without its vector instructions). The second argument 1 runs on one core, 0 on every core.
#include <benchmark/benchmark.h>

#include "BenchBitmaps.h"
#include "effects/filters/BilateralPaths.h"

namespace {

void BM_FLT_BilateralJoint15(benchmark::State& state) {
  const auto path = static_cast<TBilateralPath>(state.range(0));
  if (!FLT_BilateralPathAvailable(path)) {
    state.SkipWithError("this processor does not have the path");
    return;
  }
  const bench::TCores cores(state.range(1));
  TBitmap& pic = bench::Picture(0);
  // The output is allocated and touched before the clock starts, so no iteration times fresh pages.
  TBitmap out;
  out.Assign(pic);
  const TFilterImage in{static_cast<uint8_t*>(pic.ScanLine(0)), pic.Width(), pic.Height(), 3,
                        static_cast<uint8_t*>(pic.ScanLine(pic.Height() > 1 ? 1 : 0)) -
                            static_cast<uint8_t*>(pic.ScanLine(0))};
  const TFilterImage o{static_cast<uint8_t*>(out.ScanLine(0)), out.Width(), out.Height(), 3, in.Stride};
  for (auto _ : state) {
    FLT_BilateralFilterImageOn(path, in, o, 15, 0, 25.0, 15);
    benchmark::DoNotOptimize(out.ScanLine(0));
  }
}

}  // namespace

BENCHMARK(BM_FLT_BilateralJoint15)
    ->ArgsProduct({{static_cast<int64_t>(TBilateralPath::AVX2), static_cast<int64_t>(TBilateralPath::AVX512)}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
