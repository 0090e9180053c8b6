// The unsharp mask, the automatic sharpening, the quick fix, the noise removal and clarity on the 6000 x 4000 24-bit picture
// (ZL_BENCH_PICTURE when set; bench/oneclick-vs-peers.sh hands vips and ImageMagick the same one).
// Argument 1 runs on one core, 0 on every core. Each iteration works on a fresh copy of the
// picture; the copy is not timed.
#include <benchmark/benchmark.h>

#include <functional>

#include "BenchBitmaps.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

namespace {

using bench::Picture;
using bench::TCores;

TRect All(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

void Run(benchmark::State& state, const std::function<void(Tbitmapeditor&, TBitmap&)>& op) {
  const TCores cores(state.range(0));
  const TBitmap& pic = Picture(0);
  Tbitmapeditor ed;
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap b;
    b.Assign(pic);
    state.ResumeTiming();
    op(ed, b);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}

// The settings of the sharpen dialog's usual use: radius 2, amount 1.5.
void BM_OC_UnsharpMask(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b) { ed._UnsharpMask(&b, All(b), 2.0, 1.5f, blmnormal, 0, 0, 0, 0); });
}

// The blur inside the unsharp mask alone, to tell its share of the figure above.
void BM_OC_UnsharpMaskBlurOnly(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b) { ed._GaussianBlur(&b, All(b), 2.0); });
}

void BM_OC_AutoSharpen(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b) { ed._AutoSharpen(&b, All(b)); });
}

void BM_OC_QuickFixAuto(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b) { ed._QuickFix_AUTO(&b, All(b), false, nullptr, nullptr); });
}

// The noise removal of the "Normal Noise" command: luminance, normal amount.
void BM_OC_RemoveNoiseNormal(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b) { ed._RemoveNoise_AUTO(&b, All(b), rn_Lum, rna_Normal); });
}

void BM_OC_ClarifySubtle(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b) { ed._Clarify_auto(&b, All(b), cmSubtle); });
}

}  // namespace

BENCHMARK(BM_OC_RemoveNoiseNormal)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OC_ClarifySubtle)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OC_UnsharpMask)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OC_UnsharpMaskBlurOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OC_AutoSharpen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OC_QuickFixAuto)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
