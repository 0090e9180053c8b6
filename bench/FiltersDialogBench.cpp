// The filters dialog's pipeline on a 6000 x 4000 layer (ZL_BENCH_PICTURE when set): a fitted
// preview pass, a preview of the part in the box at actual size and an "Apply" of "Gaussian Blur"
// (10006) at radius 10, heavy neighbourhood filters previewed on the part in the box with their
// reach and taken as reaching the whole area, the pipeline alone (an
// operation that does nothing) and the blur alone, so the pipeline's own share (copies, backdrop,
// post-steps, the fitted copy rebuilt after "Apply") shows beside the filter. Argument 1 runs on
// one core, 0 on every core.
#include <benchmark/benchmark.h>

#include <array>
#include <iterator>
#include <string>

#include "BenchBitmaps.h"
#include "BenchCores.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/filtering/FilterCatalogue.h"
#include "editor/filtering/FilterPipeline.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/pixlib.h"

namespace {

constexpr int32_t kBoxW = 380, kBoxH = 420;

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

TFilterOperation Gaussian(Tmypix& pix, Tbitmapeditor& be) {
  TFilterParams prm;
  prm.S[0] = 10;
  return [prm, &pix, &be](TBitmap& s, const TRect& r, double z) {
    FilterCatalogue_Apply(10006, prm, s, r, z, {&pix, &be, nullptr});
  };
}

void BM_FiltersPreviewFittedGaussian(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  Tmypix pix;
  Tbitmapeditor be;
  TFilterPipeline p;
  Setup(p);
  p.SetZoomed(true);
  const TFilterOperation op = Gaussian(pix, be);
  for (auto _ : state) benchmark::DoNotOptimize(p.ProcessPreview(op, false, false));
}

// A preview at actual size of the box around the middle: the blur on the part grown by its reach
// (the catalogue's), against the same blur taken as reaching the whole area. The first is what
// dragging a slider costs; the second is the cost of an operation whose pixels depend on the area.
void PartBench(benchmark::State& state, bool whole) {
  const bench::TCores cores(state.range(0));
  Tmypix pix;
  Tbitmapeditor be;
  TFilterPipeline p;
  Setup(p);
  p.SetZoomed(false);
  p.CentreOnTarget();
  TFilterParams prm;
  prm.S[0] = 10;
  const int32_t reach = whole ? FilterReach_Whole : FilterCatalogue_Reach(10006, prm);
  const TFilterOperation op = Gaussian(pix, be);
  for (auto _ : state) benchmark::DoNotOptimize(p.ProcessPreview(op, false, false, reach));
}
void BM_FiltersPreviewPartGaussian(benchmark::State& state) { PartBench(state, false); }
void BM_FiltersPreviewPartWholeArea(benchmark::State& state) { PartBench(state, true); }

// Heavy neighbourhood filters previewed at actual size, as a slider drag asks for them, on every
// core: argument 0 picks the filter, argument 1 is 1 when the filter is taken as reaching the whole
// area (what a filter without a measured reach costs) and 0 for its catalogue reach.
struct THeavyCase {
  int32_t Id;
  std::array<int32_t, 5> S;
};
constexpr THeavyCase kHeavy[] = {
    {2005, {10, 40}},          // Oil Paint Simplified, brush 10
    {2008, {10}},              // Oil Paint 3, intensity 10
    {10009, {15, 30}},         // Bilateral Filter, size 15
    {11010, {50, 10, 20, 20}}, // Glow, blur radius 10
    {10002, {}},               // Unsharp Mask at its radius
    {10003, {20}},             // Contrast Mask, radius 20
    {13003, {10, 30}},         // Motion Blur, amount 10
    {13004, {10}},             // Radial Blur, 10 degrees about the middle
    {13004, {90}},             // Radial Blur, 90 degrees: its reach covers most of the picture
};

TFilterParams HeavyParams(const THeavyCase& C, TFilterPipeline& P) {
  TFilterParams prm;
  prm.S = C.S;
  prm.Area = P.CalcProcessingRect(true);
  if (C.Id == 13004) {  // about the middle of whatever picture runs
    const TBitmap& full = bench::Picture(0);
    prm.S[1] = full.Width() / 2;
    prm.S[2] = full.Height() / 2;
  }
  return prm;
}

void BM_FiltersPreviewPartHeavy(benchmark::State& state) {
  const bench::TCores cores(0);
  const THeavyCase& c = kHeavy[state.range(0)];
  Tmypix pix;
  Tbitmapeditor be;
  TFilterPipeline p;
  Setup(p);
  p.SetZoomed(false);
  p.CentreOnTarget();
  const TBitmap& full = bench::Picture(0);
  const TFilterParams prm = HeavyParams(c, p);
  const int32_t reach = state.range(1) ? FilterReach_Whole : FilterCatalogue_Reach(c.Id, prm, full.Width(), full.Height());
  state.SetLabel(FilterCatalogue_Find(c.Id)->Caption + (state.range(1) ? ", whole area" : ", reach " + std::to_string(reach)));
  const TFilterOperation op = [&](TBitmap& s, const TRect& r, double z) {
    FilterCatalogue_Apply(c.Id, prm, s, r, z, {&pix, &be, nullptr});
  };
  for (auto _ : state) benchmark::DoNotOptimize(p.ProcessPreview(op, false, false, reach));
}

// The same filters previewed at "Fit", as a picture larger than the box opens: the filter runs on
// the whole picture at full size, then the result is scaled down.
void BM_FiltersPreviewFittedHeavy(benchmark::State& state) {
  const bench::TCores cores(0);
  const THeavyCase& c = kHeavy[state.range(0)];
  Tmypix pix;
  Tbitmapeditor be;
  TFilterPipeline p;
  Setup(p);
  p.SetZoomed(true);
  const TFilterParams prm = HeavyParams(c, p);
  state.SetLabel(FilterCatalogue_Find(c.Id)->Caption);
  const TFilterOperation op = [&](TBitmap& s, const TRect& r, double z) {
    FilterCatalogue_Apply(c.Id, prm, s, r, z, {&pix, &be, nullptr});
  };
  for (auto _ : state) benchmark::DoNotOptimize(p.ProcessPreview(op, false, false));
}

void ApplyBench(benchmark::State& state, bool blur) {
  const bench::TCores cores(state.range(0));
  Tmypix pix;
  Tbitmapeditor be;
  const TFilterOperation op = blur ? Gaussian(pix, be) : TFilterOperation([](TBitmap&, const TRect&, double) {});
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
void BM_FiltersApplyGaussian(benchmark::State& state) { ApplyBench(state, true); }
void BM_FiltersApplyPipelineOnly(benchmark::State& state) { ApplyBench(state, false); }

void BM_FiltersGaussianAlone(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  Tbitmapeditor be;
  TBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(bench::Picture(0));
    state.ResumeTiming();
    be._GaussianBlur(&work, TRect{0, 0, work.Width() - 1, work.Height() - 1}, 10);
    benchmark::DoNotOptimize(work.ScanLine(0));
  }
}

}  // namespace

BENCHMARK(BM_FiltersPreviewFittedGaussian)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiltersPreviewPartGaussian)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiltersPreviewPartWholeArea)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiltersPreviewPartHeavy)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(std::size(kHeavy)) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_FiltersPreviewFittedHeavy)
    ->DenseRange(0, static_cast<int>(std::size(kHeavy)) - 1, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_FiltersApplyGaussian)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiltersApplyPipelineOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiltersGaussianAlone)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
