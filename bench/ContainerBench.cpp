// Format conversion and row copy of a 6000 x 4000 picture held in memory, one core.
#include <benchmark/benchmark.h>

#include <cstring>

#include "imaging/core/PxBitmap.h"

namespace {
// Times whole-picture transfers between two bitmaps allocated and filled before the timed loop, so
// setup stays out of the figures. The conversion cases share one helper and differ only in pixel
// formats; the two same-format cases set a plain memcpy per row beside AssignImage.
constexpr int32_t kW = 6000, kH = 4000;

void Pattern(TPxBitmap& b) {
  for (int32_t y = 0; y < kH; ++y) {
    auto* p = b.ScanLine(y);
    // The cast keeps the low eight bits: i = 40 in row 1 gives 281, stored as 25.
    for (int64_t i = 0; i < b.Rowlen(); ++i) p[i] = static_cast<uint8_t>(i * 7 + y);
  }
}

void Convert(benchmark::State& state, TPxPixelFormat from, TPxPixelFormat to) {
  TPxBitmap src(kW, kH, from), dst(kW, kH, to);
  Pattern(src);
  for (auto _ : state) {
    dst.CopyAndConvertFormat(&src);
    benchmark::DoNotOptimize(dst.Memory());
  }
  // Source and destination rows can differ in length, so bytes read and bytes written are added
  // rather than doubled.
  state.SetBytesProcessed(state.iterations() * (src.Rowlen() + dst.Rowlen()) * kH);
}

void BM_Convert24To32(benchmark::State& state) { Convert(state, px24RGB, px32RGB); }
void BM_Convert32To24(benchmark::State& state) { Convert(state, px32RGB, px24RGB); }
void BM_Convert24To8g(benchmark::State& state) { Convert(state, px24RGB, px8g); }

void BM_RowCopy24(benchmark::State& state) {
  TPxBitmap src(kW, kH, px24RGB), dst(kW, kH, px24RGB);
  Pattern(src);
  const size_t n = static_cast<size_t>(src.Rowlen());
  for (auto _ : state) {
    // One length serves both bitmaps because they share size and format.
    for (int32_t y = 0; y < kH; ++y) std::memcpy(dst.ScanLine(y), src.ScanLine(y), n);
    benchmark::DoNotOptimize(dst.Memory());
  }
  state.SetBytesProcessed(state.iterations() * 2 * src.Rowlen() * kH);
}

void BM_AssignImage24(benchmark::State& state) {
  TPxBitmap src(kW, kH, px24RGB), dst(kW, kH, px24RGB);
  Pattern(src);
  for (auto _ : state) {
    dst.AssignImage(&src);
    benchmark::DoNotOptimize(dst.Memory());
  }
  state.SetBytesProcessed(state.iterations() * 2 * src.Rowlen() * kH);
}
}  // namespace

// Rates here and below use wall-clock time, not the main thread's CPU time.
BENCHMARK(BM_Convert24To32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert32To24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert24To8g)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowCopy24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AssignImage24)->Unit(benchmark::kMillisecond)->UseRealTime();
