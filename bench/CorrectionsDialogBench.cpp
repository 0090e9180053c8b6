// The corrections dialog's "Brightness / Contrast" on a 6000 x 4000 layer (ZL_BENCH_PICTURE when
// set): a fitted preview pass and an "Apply" through the pipeline with brightness 40 and levels
// contrast 40 (the correction engine's step for that kind), beside the step alone, so the share of
// the pipeline shows. bench/corrections-vs-peers.sh sets ImageMagick's -brightness-contrast
// beside them. Argument 1 runs on one core, 0 on every core.
#include <benchmark/benchmark.h>

#include "BenchBitmaps.h"
#include "BenchCores.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/filtering/CorrectionKinds.h"
#include "editor/filtering/FilterPipeline.h"

namespace {

constexpr int32_t kBoxW = 400, kBoxH = 400;

const TBitmap& Fitted() {
  static TBitmap f;
  if (f.Empty()) {
    f.Assign(bench::Picture(0));
    Bitmap_ResampleToFit(f, kBoxW - 5, kBoxH - 5);
    f.SetPixelFormat(pf24bit);
  }
  return f;
}

void Setup(TFilterPipeline& p) {
  const TBitmap& full = bench::Picture(0);
  p.SetBox(kBoxW, kBoxH);
  p.SetSources(full, Fitted(), nullptr, nullptr);
  p.SetGeometry(0, 0, TRect{0, 0, full.Width(), full.Height()}, nullptr);
}

void Brightness(TCorrectionEngine& e) {
  e.SetKind(ck_ExposureContrast);
  e.Controls.S = {40, 40, 0, 0};
  e.LayerW = bench::Picture(0).Width();
  e.LayerH = bench::Picture(0).Height();
}

void BM_CorrectionsPreviewFittedBrightness(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  TCorrectionEngine e;
  Brightness(e);
  TFilterPipeline p;
  Setup(p);
  p.SetZoomed(true);
  const TFilterOperation op = [&e](TBitmap& s, const TRect& r, double z) { e.Process(s, r, z, false, false); };
  for (auto _ : state) benchmark::DoNotOptimize(p.ProcessPreview(op, false, false));
}

void BM_CorrectionsApplyBrightness(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  TCorrectionEngine e;
  Brightness(e);
  const TFilterOperation op = [&e](TBitmap& s, const TRect& r, double z) { e.Process(s, r, z, false, true); };
  for (auto _ : state) {
    state.PauseTiming();
    auto p = std::make_unique<TFilterPipeline>();
    Setup(*p);
    state.ResumeTiming();
    std::string msg;
    benchmark::DoNotOptimize(p->ApplyFilter(op, msg));
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
  }
}

void BM_CorrectionsBrightnessStepAlone(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  TCorrectionEngine e;
  Brightness(e);
  TBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(bench::Picture(0));
    state.ResumeTiming();
    e.Process(work, TRect{0, 0, work.Width(), work.Height()}, 1, false, true);
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
}

}  // namespace

BENCHMARK(BM_CorrectionsPreviewFittedBrightness)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectionsApplyBrightness)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectionsBrightnessStepAlone)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
