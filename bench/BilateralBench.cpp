// The joint bilateral filter alone, as the editor's noise removal calls it on the 6000 x 4000
// 24-bit picture (ZL_BENCH_PICTURE when set, else noise): window 15 (radius 7), sigma 25, every
// byte, input to output. Argument 1 runs on one core, 0 on every core.
#include <benchmark/benchmark.h>

#include "BenchBitmaps.h"
#include "effects/filters/SmoothingFilters.h"

namespace {

void BM_FLT_BilateralJoint15(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  TBitmap& pic = bench::Picture(0);
  // The output is allocated and touched before the clock starts, so no iteration times fresh pages.
  TBitmap out;
  out.Assign(pic);
  const TFilterImage in{static_cast<uint8_t*>(pic.ScanLine(0)), pic.Width(), pic.Height(), 3,
                        static_cast<uint8_t*>(pic.ScanLine(pic.Height() > 1 ? 1 : 0)) -
                            static_cast<uint8_t*>(pic.ScanLine(0))};
  const TFilterImage o{static_cast<uint8_t*>(out.ScanLine(0)), out.Width(), out.Height(), 3, in.Stride};
  for (auto _ : state) {
    FLT_BilateralFilterImage(in, o, 15, 0, 25.0, 15);
    benchmark::DoNotOptimize(out.ScanLine(0));
  }
}

}  // namespace

BENCHMARK(BM_FLT_BilateralJoint15)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
