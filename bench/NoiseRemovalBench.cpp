// The phases of the editor's noise removal on the 6000 x 4000 24-bit picture (ZL_BENCH_PICTURE
// when set): the two edge masks, the effects median, Shen-Castan, the oil paint of the Normal
// amount, and the whole command without and with the bilateral filter. Argument 1 runs on one core,
// 0 on every core. Each label carries a hash of the result, so a faster kernel that changes a
// byte shows at once beside its figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>

#include "BenchBitmaps.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/bitmapeditor/BEMask.h"
#include "imaging/processing/PixoProc.h"

namespace {

using bench::TCores;

TRect All(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

uint64_t Hash(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::string Label(uint64_t h) {
  char s[32];
  std::snprintf(s, sizeof s, "out %016llx", static_cast<unsigned long long>(h));
  return s;
}

uint64_t HashBitmap(const TBitmap& b) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t y = 0; y < b.Height(); ++y)
    h = Hash(static_cast<const uint8_t*>(b.ScanLine(y)), static_cast<size_t>(b.Width()) * (b.BitsPerPixel() / 8), h);
  return h;
}

uint64_t HashMask(const TBEMask& m) {
  uint64_t h = 1469598103934665603ull;
  for (const auto& row : m.Values()) h = Hash(row.data(), row.size(), h);
  return h;
}

// Runs op on a fresh copy of the picture each iteration; the copy and the hash of the result (the
// mask when op made one, else the picture) are not timed.
void Run(benchmark::State& state, const std::function<void(Tbitmapeditor&, TBitmap&, TBEMask&)>& op) {
  const TCores cores(state.range(0));
  const TBitmap& pic = bench::Picture(0);
  Tbitmapeditor ed;
  uint64_t h = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap b;
    b.Assign(pic);
    TBEMask m;
    state.ResumeTiming();
    op(ed, b, m);
    state.PauseTiming();
    h = m.Width() > 0 ? HashMask(m) : HashBitmap(b);
    state.ResumeTiming();
  }
  state.SetLabel(Label(h));
}

// The settings of the Normal amount on this picture.
TBE_RemoveNoiseSettings Normal(const TBitmap& b) { return BE_RemoveNoiseAutoSettings(b.Width(), b.Height(), rna_Normal); }

// The whole command as the "Normal Noise" command runs it, with the bilateral filter, and the
// chroma variant, which runs every step but the bilateral filter.
void BM_NR_Whole(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b, TBEMask&) {
    ed._RemoveNoise_AUTO(&b, All(b), rn_Lum, rna_Normal);
  });
}
void BM_NR_WholeWithoutBilateral(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b, TBEMask&) {
    ed._RemoveNoise_AUTO(&b, All(b), rn_Chroma, rna_Normal);
  });
}

// The edge mask of the Normal amount at the pre-blur radius (on this picture the mask of where it
// has no edges comes out the same: both radii give the median window 2 and the widening 4).
void BM_NR_EdgeMask(benchmark::State& state) {
  Run(state, [](Tbitmapeditor&, TBitmap& b, TBEMask& m) {
    m.GetFromBMPEdges(&b, Normal(b).preblur_radius, 3.0, true, eqm_equalize, et_2);
  });
}

void BM_NR_Median2(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b, TBEMask&) {
    ed._MedianFilter(&b, All(b), 2, 1.0);
  });
}

void BM_NR_ShenCastan(benchmark::State& state) {
  Run(state, [](Tbitmapeditor&, TBitmap& b, TBEMask&) {
    TPixoProc proc;
    proc.SetAttachedBitmap(&b);
    proc.EdgeDetect_ShenCastan(0.89, 0.9, 7, 0, true);
  });
}

void BM_NR_ExpandEdges(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b, TBEMask&) {
    ed._ExpandEdges(&b, 4, 150, true);
  });
}

void BM_NR_OilPaint(benchmark::State& state) {
  Run(state, [](Tbitmapeditor& ed, TBitmap& b, TBEMask&) {
    const auto brush = static_cast<uint32_t>(std::lrint(1.5 * Normal(b).preblur_radius));
    ed._ImgSrc_OilPAint(&b, All(b), brush, 12);
  });
}

}  // namespace

BENCHMARK(BM_NR_Whole)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_NR_WholeWithoutBilateral)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_NR_EdgeMask)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_NR_Median2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_NR_ShenCastan)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_NR_ExpandEdges)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_NR_OilPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
