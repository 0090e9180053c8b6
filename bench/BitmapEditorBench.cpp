// The bitmap editor's hot operations on a 6000 x 4000 24-bit picture: four curves through their
// tables, blends (Normal, and Multiply at opacity 128) and the 5 x 5 convolution preset 3. The
// picture is the binary PPM named by ZL_BENCH_PICTURE when set (bench/bitmapeditor-vs-vips.sh
// hands libvips the same one), else noise. Argument 1 runs on one core, 0 on every core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchPictures.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

namespace {

// The picture, and a second one of the same size for the blends' foreground.
TBitmap& Picture(int which) {
  static TBitmap pictures[2];
  static bool made = false;
  if (!made) {
    const char* path = std::getenv("ZL_BENCH_PICTURE");
    for (int i = 0; i < 2; ++i) {
      if (!path || !bench::ReadPPM(path, pictures[i])) {
        pictures[i].SetPixelFormat(pf24bit);
        pictures[i].SetSize(6000, 4000);
        bench::Noise(pictures[i], 7 + static_cast<uint32_t>(i));
      }
    }
    if (path) {  // the foreground: the picture turned upside down, so the two differ
      TBitmap& f = pictures[1];
      std::vector<uint8_t> tmp(static_cast<size_t>(f.RowBytes()));
      for (int32_t y = 0; y < f.Height() / 2; ++y) {
        auto* a = static_cast<uint8_t*>(f.ScanLine(y));
        auto* b = static_cast<uint8_t*>(f.ScanLine(f.Height() - 1 - y));
        std::copy_n(a, tmp.size(), tmp.data());
        std::copy_n(b, tmp.size(), a);
        std::copy_n(tmp.data(), tmp.size(), b);
      }
    }
    made = true;
  }
  return pictures[which];
}

struct TCores {
  int32_t saved;
  explicit TCores(int64_t arg) : saved(PxGetCoresCount()) {
    if (arg == 1) PxGetGlobalSettings()->SetDefaultCoresCount(1);
  }
  ~TCores() { PxGetGlobalSettings()->SetDefaultCoresCount(saved); }
};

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
