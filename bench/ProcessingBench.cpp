// Resampling, rotation and colour reduction of a 6000 x 4000 24-bit picture by the processing
// routines. The picture is the binary PPM named by ZL_BENCH_PICTURE when set (so that
// bench/processing-vs-peers.sh hands libvips and ImageMagick the same one), else a deterministic
// colour picture (gradients with noise). Argument 1 runs on one core, 0 on every core.
#include <benchmark/benchmark.h>

#include "BenchCores.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/processing/PxColorReduce.h"
#include "imaging/processing/PxResample.h"
#include "imaging/processing/PxRotate.h"
#include "BenchPxPicture.h"

namespace {

using bench::Picture;

void Resize(benchmark::State& state, TResampleFilter filter) {
  const bench::TCores cores(state.range(0));
  TPxBitmap& src = Picture();
  const int32_t w = static_cast<int32_t>(src.Width() * 0.32), h = static_cast<int32_t>(src.Height() * 0.32);
  TPxBitmap dst(w, h, px24RGB);
  dst.Fill(0);  // touched before timing: first-touch page faults are the allocator's cost
  for (auto _ : state) {
    ResampleFiltered(&src, &dst, nullptr, filter);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
}
void BM_Resize32Lanczos3(benchmark::State& state) { Resize(state, rfLanczos3); }
void BM_Resize32Mitchell(benchmark::State& state) { Resize(state, rfMitchell); }
void BM_Resize32FastLinear(benchmark::State& state) { Resize(state, rfFastLinear); }
BENCHMARK(BM_Resize32Lanczos3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize32Mitchell)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize32FastLinear)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each run turns a fresh copy; the copy is not timed.
void Rotate(benchmark::State& state, double angle) {
  const bench::TCores cores(state.range(0));
  TPxBitmap work;
  work.SetLocation(pxMemory);
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(&Picture());
    state.ResumeTiming();
    RotateByShears(&work, true, nullptr, angle, 0, {});
    benchmark::DoNotOptimize(work.GetScanLine(0));
  }
}
void BM_Rotate7(benchmark::State& state) { Rotate(state, 7); }
void BM_Rotate90(benchmark::State& state) { Rotate(state, 90); }
BENCHMARK(BM_Rotate7)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate90)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Area-weighted resizing (bilinear and bicubic) to 32 % and 200 %, the resampler of the editor's
// resize command.
void AreaResize(benchmark::State& state, TResampleFilter filter, double scale) {
  const bench::TCores cores(state.range(0));
  TPxBitmap& src = Picture();
  const int32_t w = static_cast<int32_t>(src.Width() * scale), h = static_cast<int32_t>(src.Height() * scale);
  TPxBitmap dst;
  dst.SetLocation(pxMemory);
  dst.SetMinFileSize(INT64_MAX);
  dst.Allocate(w, h, px24RGB);
  dst.Fill(0);  // touched before timing
  for (auto _ : state) {
    ResampleFiltered(&src, &dst, nullptr, filter);
    benchmark::DoNotOptimize(dst.GetScanLine(0));
  }
}
void BM_AreaResize32Bilinear(benchmark::State& state) { AreaResize(state, rfBilinear, 0.32); }
void BM_AreaResize32Bicubic(benchmark::State& state) { AreaResize(state, rfBicubic, 0.32); }
void BM_AreaResize200Bilinear(benchmark::State& state) { AreaResize(state, rfBilinear, 2); }
void BM_AreaResize200Bicubic(benchmark::State& state) { AreaResize(state, rfBicubic, 2); }
BENCHMARK(BM_AreaResize32Bilinear)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AreaResize32Bicubic)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AreaResize200Bilinear)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AreaResize200Bicubic)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Interpolated rotation by 7 degrees of a fresh copy (the copy is not timed).
void RotateInterpolated(benchmark::State& state, TPxAntialiasMode mode) {
  const bench::TCores cores(state.range(0));
  TPxBitmap work;
  work.SetLocation(pxMemory);
  work.SetMinFileSize(INT64_MAX);
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(&Picture());
    state.ResumeTiming();
    RotateInterpolated24(&work, 0, mode, {}, 7);
    benchmark::DoNotOptimize(work.GetScanLine(0));
  }
}
void BM_RotateInterp7Bilinear(benchmark::State& state) { RotateInterpolated(state, pxrBilinear); }
void BM_RotateInterp7Bicubic(benchmark::State& state) { RotateInterpolated(state, pxrBicubic); }
BENCHMARK(BM_RotateInterp7Bilinear)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateInterp7Bicubic)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Median cut to 256 colours: the palette and every pixel replaced by its entry.
void BM_MedianCut256(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  TPxGlobalSettings* s = PxGetGlobalSettings();
  const int32_t savedAlg = s->ColorReductionAlgorithm();
  s->SetColorReductionAlgorithm(1);
  TPxBitmap work;
  work.SetLocation(pxMemory);
  std::vector<TRGB> palette(256);
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(&Picture());
    state.ResumeTiming();
    QuantizeInPlace(&work, 256, palette.data());
    benchmark::DoNotOptimize(work.GetScanLine(0));
  }
  s->SetColorReductionAlgorithm(savedAlg);
}
BENCHMARK(BM_MedianCut256)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
