// The effects library's hot operations on the 6000 x 4000 24-bit picture: the placed merge in
// Normal and in Multiply at 50 % transparency, gamma correction through its tables and the
// automatic per-channel stretch. Argument 1 runs on one core, 0 on every core.
// bench/pixlib-vs-peers.sh sets them beside libvips and ImageMagick.
#include <benchmark/benchmark.h>

#include "BenchBitmaps.h"
#include "effects/pixlib.h"

namespace {

using bench::Picture;
using bench::TCores;

void Merge(benchmark::State& state, int32_t mode, int32_t tras) {
  const TCores cores(state.range(0));
  TBitmap& back = Picture(0);
  TBitmap& fore = Picture(1);
  Tmypix pix;
  for (auto _ : state) {
    pix.merge(mode, fore, back, 0, 0, tras);
    benchmark::DoNotOptimize(back.ScanLine(0));
  }
}
void BM_Pix_MergeNormal(benchmark::State& state) { Merge(state, 0, 0); }
void BM_Pix_MergeMultiply50(benchmark::State& state) { Merge(state, 3, 50); }

void BM_Pix_GammaCorrection(benchmark::State& state) {
  const TCores cores(state.range(0));
  TBitmap& pic = Picture(0);
  Tmypix pix;
  for (auto _ : state) {
    pix.gammacorrection(pic, 0, 0, pic.Width(), pic.Height(), 1, 0.8, 0.8, 0.8);
    benchmark::DoNotOptimize(pic.ScanLine(0));
  }
}

void BM_Pix_AutoHistoStretch(benchmark::State& state) {
  const TCores cores(state.range(0));
  TBitmap& pic = Picture(0);
  Tmypix pix;
  for (auto _ : state) {
    pix.autohistostretch(pic, 0, 0, pic.Width(), pic.Height(), 100, false, nullptr);
    benchmark::DoNotOptimize(pic.ScanLine(0));
  }
}

}  // namespace

BENCHMARK(BM_Pix_MergeNormal)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pix_MergeMultiply50)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pix_GammaCorrection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pix_AutoHistoStretch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
