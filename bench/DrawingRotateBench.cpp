// The bitmap editor's rotation by 7 degrees with fit on the 6000 x 4000 24-bit picture (beside
// "vips rotate 7" in bench/rotate-vs-vips.sh), the effects library's brush stroke in dabs per
// second with a 100-pixel brush, and the deform brush's time per dab at radius 100.
// Argument 1 runs on one core, 0 on every core.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchBitmaps.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/pixlib.h"

namespace {

using bench::Picture;
using bench::TCores;

void BM_BE_Rotate7Fit(benchmark::State& state) {
  const TCores cores(state.range(0));
  const TBitmap& pic = Picture(0);
  Tbitmapeditor ed;
  TBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(pic);
    state.ResumeTiming();
    ed._Rotate(&work, 7, true, TPoint{work.Width() / 2, work.Height() / 2}, TbeBGRAbytearray{0, 0, 0, 0});
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
}

// One segment of 1000 pixels at step 10: 101 dabs of a 100 x 100 soft round brush.
void BM_Pix_StrokepathDabs(benchmark::State& state) {
  Tmypix pix;
  TBitmap brush, target;
  brush.SetPixelFormat(pf24bit);
  brush.SetSize(100, 100);
  for (int32_t y = 0; y < 100; ++y) {
    auto* p = static_cast<uint8_t*>(brush.ScanLine(y));
    for (int32_t x = 0; x < 100; ++x, p += 3) {
      const int32_t d = (x - 50) * (x - 50) + (y - 50) * (y - 50);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(std::min(255, d / 10));
    }
  }
  target.SetPixelFormat(pf24bit);
  target.SetSize(1200, 300);
  const std::vector<TPoint> path{{100, 150}, {1100, 150}};
  int64_t dabs = 0;
  for (auto _ : state) {
    pix.Strokepath(RGB(0, 0, 0), path, 10, 1.0, brush, false, nullptr, target);
    dabs += 101;
  }
  state.counters["dabs"] = benchmark::Counter(static_cast<double>(dabs), benchmark::Counter::kIsRate);
}

void BM_BE_DeformDabRadius100(benchmark::State& state) {
  TBitmap buffer, bmp;
  buffer.SetPixelFormat(pf24bit);
  buffer.SetSize(600, 600);
  for (int32_t y = 0; y < 600; ++y) {
    auto* p = static_cast<uint8_t*>(buffer.ScanLine(y));
    for (int32_t i = 0; i < 1800; ++i) p[i] = static_cast<uint8_t>(i * 7 + y * 13);
  }
  bmp.Assign(buffer);
  Tbitmapeditor ed;
  const tbe_deformmode mode = static_cast<tbe_deformmode>(state.range(0));
  for (auto _ : state) {
    ed._deform(&bmp, &buffer, TRect{0, 0, 599, 599}, TPoint{300, 300}, TPoint{300, 300}, 128, 100, mode, 0);
    benchmark::DoNotOptimize(bmp.ScanLine(300));
  }
}

}  // namespace

BENCHMARK(BM_BE_Rotate7Fit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pix_StrokepathDabs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BE_DeformDabRadius100)->Arg(dmWhirlCW)->Arg(dmBulge)->Unit(benchmark::kMicrosecond);
