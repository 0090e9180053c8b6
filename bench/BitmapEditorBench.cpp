// The bitmap editor's hot operations on a 6000 x 4000 24-bit picture: four curves through their
// tables, blends (Normal, and Multiply at opacity 128) and the 5 x 5 convolution preset 3. The
// picture is the binary PPM named by ZL_BENCH_PICTURE when set (bench/bitmapeditor-vs-vips.sh
// hands libvips the same one), else noise. Argument 1 runs on one core, 0 on every core.
#include <benchmark/benchmark.h>

#include "BenchBitmaps.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

namespace {

using bench::Picture;
using bench::TCores;

TRect All(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

// Operations in place: each pass costs the same whatever the pixels became.
void BM_BE_CurvesByPoints4(benchmark::State& state) {
  const TCores cores(state.range(0));
  TBitmap& pic = Picture(0);
  Tbitmapeditor ed;
  const TRGBCurves_DoublePointsarray r{{0, 0}, {60, 48}, {187, 214}, {255, 255}}, g{{0, 0}, {158, 168}, {255, 255}},
      b{{0, 0}, {37, 56}, {192, 158}, {255, 255}}, m{{0, 0}, {46, 37}, {209, 218}, {255, 255}};
  for (auto _ : state) {
    ed._ApplyCurvesbyPoints(&pic, All(pic), r, g, b, m, false);
    benchmark::DoNotOptimize(pic.ScanLine(0));
  }
}

void Blend(benchmark::State& state, Tbeblendmode mode, int32_t amount) {
  const TCores cores(state.range(0));
  TBitmap& back = Picture(0);
  TBitmap& fore = Picture(1);
  Tbitmapeditor ed;
  for (auto _ : state) {
    ed._Blend(&fore, &back, TPoint{0, 0}, All(back), amount, mode, 127);
    benchmark::DoNotOptimize(back.ScanLine(0));
  }
}
void BM_BE_BlendNormal(benchmark::State& state) { Blend(state, blmnormal, 255); }
void BM_BE_BlendMultiply128(benchmark::State& state) { Blend(state, blmmultiply, 128); }

void BM_BE_Convolution5x5Preset3(benchmark::State& state) {
  const TCores cores(state.range(0));
  TBitmap& pic = Picture(0);
  Tbitmapeditor ed;
  for (auto _ : state) {
    ed._ApplyCONVFilter(&pic, All(pic), 3);
    benchmark::DoNotOptimize(pic.ScanLine(0));
  }
}

}  // namespace

BENCHMARK(BM_BE_CurvesByPoints4)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BE_BlendNormal)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BE_BlendMultiply128)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BE_Convolution5x5Preset3)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
