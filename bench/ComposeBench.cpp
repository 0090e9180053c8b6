// Composing ten 3840 x 2160 layers (mixed blend modes and transparencies, alpha partly covered)
// into the 24-bit composite: the output's composition (on one core and on every core), the same blending split
// into row bands over the thread pool, each layer blended whole in turn, and for comparison the
// engine's per-pixel blend.
#include <benchmark/benchmark.h>

#include "BenchCores.h"
#include "BenchPictures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_types.h"
#include "imaging/core/BlendingEngine.h"
#include "imaging/core/ParallelRows.h"

namespace {

constexpr int32_t kW = 3840, kH = 2160, kLayers = bench::kStackLayers;
using bench::Noise;
constexpr auto kModes = bench::kStackModes;
constexpr auto kTransp = bench::kStackTransp;

struct TScene {
  TBitmap Back;
  std::vector<std::unique_ptr<TBitmap>> Layers;
  std::unique_ptr<TBlendingEngine> Engine = std::make_unique<TBlendingEngine>(255, -2);
  TZarvo_Output Output;
};

// Layers mostly covered, with uncovered and soft-edged areas as real layers have.
const TScene& Scene() {
  static const std::unique_ptr<TScene> s = [] {
    auto t = std::make_unique<TScene>();
    t->Back.SetPixelFormat(pf24bit);
    t->Back.SetSize(kW, kH);
    Noise(t->Back, 1);
    for (int32_t i = 0; i < kLayers; ++i) {
      auto l = std::make_unique<TBitmap>();
      l->SetPixelFormat(pf32bit);
      l->SetSize(kW, kH);
      Noise(*l, 100 + i);
      for (int32_t y = 0; y < kH; ++y) {
        auto* p = static_cast<uint8_t*>(l->ScanLine(y));
        for (int32_t x = 0; x < kW; ++x) {
          const int32_t band = (x + y * 3 + i * 400) % 1600;
          p[4 * x + 3] = band < 1100 ? AlphaConst : band < 1300 ? static_cast<uint8_t>(band - 1100) : AlphaNotConst;
        }
      }
      auto layer = std::make_unique<TZarvo_Output_Img_Layer>(nullptr);
      layer->Memory_PxBMP()->Assign(*l);
      layer->SetMemoryIsValid(true);
      layer->SetBlendMode(kModes[static_cast<size_t>(i)]);
      layer->SetTransp(kTransp[static_cast<size_t>(i)]);
      t->Output.Add_ImgLayer(std::move(layer));
      t->Layers.push_back(std::move(l));
    }
    t->Output.Back_BMP()->Assign(t->Back);
    return t;
  }();
  return *s;
}

void ComposeRows(const TScene& s, TBitmap& dst, int32_t first, int32_t last) {
  for (int32_t i = 0; i < kLayers; ++i)
    Bitmap_BlendInRect(*s.Engine, dst, *s.Layers[static_cast<size_t>(i)], Rect(0, first, kW - 1, last - 1),
                       kTransp[static_cast<size_t>(i)], 0, 0, kModes[static_cast<size_t>(i)], false);
}

// The composition the display update runs: the background copied, then the layers band by band,
// the bands over the cores (argument 1: one core, 0: every core).
void BM_ComposeTenLayers(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  TScene& s = const_cast<TScene&>(Scene());
  TBitmap dst;
  for (auto _ : state) {
    Compose_ImageLayers(s.Output, *s.Engine, dst);
    benchmark::DoNotOptimize(dst.Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH * kLayers);
}
BENCHMARK(BM_ComposeTenLayers)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each layer blended over the whole picture before the next one.
void BM_ComposeTenLayers_LayerByLayer(benchmark::State& state) {
  const TScene& s = Scene();
  TBitmap dst;
  for (auto _ : state) {
    dst.Assign(s.Back);
    ComposeRows(s, dst, 0, kH);
    benchmark::DoNotOptimize(dst.Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH * kLayers);
}
BENCHMARK(BM_ComposeTenLayers_LayerByLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComposeTenLayers_ThreadPool(benchmark::State& state) {
  const TScene& s = Scene();
  TBitmap dst;
  for (auto _ : state) {
    dst.Assign(s.Back);
    // Rows are independent, so each worker composes all ten layers over its rows, band by band.
    ParallelRows(kH, 64, [&](int32_t first, int32_t last) {
      for (int32_t y = first; y < last; y += 16) ComposeRows(s, dst, y, std::min(y + 16, last));
    });
    benchmark::DoNotOptimize(dst.Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH * kLayers);
}
BENCHMARK(BM_ComposeTenLayers_ThreadPool)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's whole-pixel blend for every pixel, as a composition without row kernels would do.
void BM_ComposeTenLayers_PerPixelEngine(benchmark::State& state) {
  const TScene& s = Scene();
  TBitmap dst;
  for (auto _ : state) {
    dst.Assign(s.Back);
    for (int32_t i = 0; i < kLayers; ++i) {
      const int32_t O0 = Opacity_FromTransp(kTransp[static_cast<size_t>(i)]);
      const TBitmap& l = *s.Layers[static_cast<size_t>(i)];
      for (int32_t y = 0; y < kH; ++y) {
        const auto* sp = static_cast<const uint8_t*>(l.ScanLine(y));
        auto* dp = static_cast<uint8_t*>(dst.ScanLine(y));
        for (int32_t x = 0; x < kW; ++x, sp += 4, dp += 3) {
          const int32_t op = O0 * Alpha_SwapConvention(sp[3]) / 255;
          if (op == 0) continue;
          s.Engine->BlendPixels(kModes[static_cast<size_t>(i)], op, sp[2], sp[1], sp[0], dp[2], dp[1], dp[0], dp[2],
                                dp[1], dp[0], 127);
        }
      }
    }
    benchmark::DoNotOptimize(dst.Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH * kLayers);
}
BENCHMARK(BM_ComposeTenLayers_PerPixelEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

namespace {

// One layer over the whole picture in one mode (the argument), to see what each mode costs.
void BM_BlendOneLayer(benchmark::State& state) {
  const TScene& s = Scene();
  TBitmap dst;
  dst.Assign(s.Back);
  for (auto _ : state) {
    Bitmap_BlendInRect(*s.Engine, dst, *s.Layers[0], Rect(0, 0, kW - 1, kH - 1), 20, 0, 0,
                       static_cast<int32_t>(state.range(0)), false);
    benchmark::DoNotOptimize(dst.Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}
BENCHMARK(BM_BlendOneLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Arg(3)->Arg(5)->Arg(9)->Arg(20);

}  // namespace
