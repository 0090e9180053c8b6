// One refresh of the main window's display for a 6000 x 4000 picture with ten full-size layers in
// a 1920 x 1080 view: the changed region recomposed (a 512 x 512 stroke area, every layer over it)
// plus the zoomed copy of it into the screen bitmap and the copy the display shows, at 100 % and at
// the fitting zoom; scrolling (every refresh a new position: the whole view drawn again); a zoom
// change to the fitting zoom (the whole picture averaged down); and, for scale, the full
// recomposition that a change of the whole picture costs.
#include <benchmark/benchmark.h>

#include "BenchPictures.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_types.h"
#include "imaging/core/BlendingEngine.h"
#include "ui/main/FormMain_Display.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000, kLayers = bench::kStackLayers, kViewW = 1920, kViewH = 1080;
using bench::Noise;
constexpr auto kModes = bench::kStackModes;
constexpr auto kTransp = bench::kStackTransp;

struct TScene {
  std::unique_ptr<TBlendingEngine> Engine = std::make_unique<TBlendingEngine>(255, -2);
  TZarvo_Output Output;
  TBitmap Screen, Shown;
  TZarvo_ViewCache View;
};

TScene& Scene() {
  static const std::unique_ptr<TScene> s = [] {
    auto t = std::make_unique<TScene>();
    TBitmap* back = t->Output.Back_BMP();
    back->SetPixelFormat(pf24bit);
    back->SetSize(kW, kH);
    Noise(*back, 1);
    for (int32_t i = 0; i < kLayers; ++i) {
      auto layer = std::make_unique<TZarvo_Output_Img_Layer>(nullptr);
      TBitmap* l = layer->Memory_PxBMP();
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
      layer->Setw(kW);
      layer->Seth(kH);
      layer->SetMemoryIsValid(true);
      layer->SetBlendMode(kModes[static_cast<size_t>(i)]);
      layer->SetTransp(kTransp[static_cast<size_t>(i)]);
      t->Output.Add_ImgLayer(std::move(layer));
    }
    // The picture is composed once; the stroke then edits the lowest layer (the dearest case:
    // all ten layers lie over the changed region).
    t->Output.SetActiveLayer(1);
    ::Compose_ImageLayers(t->Output, *t->Engine, *t->Output.Proj_BMP());
    t->Screen.SetPixelFormat(pf24bit);
    t->Screen.SetSize(kViewW, kViewH);
    t->Shown.SetPixelFormat(pf24bit);
    t->Shown.SetSize(kViewW, kViewH);
    return t;
  }();
  return *s;
}

// The display state for a zoom, laid out as the display does: scrolled to the middle when the
// picture is larger than the view, centred otherwise.
void Layout(double z) {
  Display_Zoom = static_cast<float>(z);
  auto axis = [z](int32_t size, int32_t room, int32_t& origin, int32_t& scroll, int32_t& visible, int32_t& lo,
                  int32_t& hi) {
    if (size * z > room) {
      origin = 0;
      visible = static_cast<int32_t>(std::nearbyint(room / z));
      scroll = (size - visible) / 2;
      lo = 0;
      hi = room - 1;
    } else {
      origin = static_cast<int32_t>(std::nearbyint(room - size * z)) / 2;
      visible = size;
      scroll = 0;
      lo = origin;
      hi = static_cast<int32_t>(std::nearbyint(size * z)) + origin - 1;
    }
  };
  axis(kW, kViewW, Display_OriginX, Display_ScrollX, Display_VisibleWidth, Display_PictureRect.Left,
       Display_PictureRect.Right);
  axis(kH, kViewH, Display_OriginY, Display_ScrollY, Display_VisibleHeight, Display_PictureRect.Top,
       Display_PictureRect.Bottom);
}

double FitZoom() { return Zoom_FitFactor(kW, kH, kViewW, kViewH, true, 1.0); }

// The zoomed copy into the screen bitmap (only the changed part when one is given) and the copy
// the display shows.
void DrawView(TScene& s, const TRect* Changed = nullptr) {
  s.View.Draw(s.Screen, *s.Output.Proj_BMP(), 0x404040, Changed);
  std::memcpy(s.Shown.Bits(), s.Screen.Bits(), static_cast<size_t>(s.Screen.RowBytes()) * s.Screen.Height());
}

void Refresh(benchmark::State& state, double z) {
  TScene& s = Scene();
  Layout(z);
  const TRect stroke{kW / 2 - 256, kH / 2 - 256, kW / 2 + 255, kH / 2 + 255};
  // The cache below the active layer (the background alone for layer 1) is ready, as after the
  // first composition.
  s.Output.SetBuilt_upToImgLayer({true, 0});
  s.Output.pxbmp_ToCurrentLayer()->Assign(*s.Output.Back_BMP());
  DrawView(s);  // the view as it was before the stroke
  for (auto _ : state) {
    if (!Display_ComposeRect(s.Output, *s.Engine, *s.Output.Proj_BMP(), stroke)) state.SkipWithError("no cache");
    DrawView(s, &stroke);
    benchmark::ClobberMemory();
  }
}

void BM_DisplayRefresh_100(benchmark::State& state) { Refresh(state, 1.0); }
void BM_DisplayRefresh_Fit(benchmark::State& state) { Refresh(state, FitZoom()); }

void Scroll(benchmark::State& state, double z) {
  TScene& s = Scene();
  Layout(z);
  int32_t step = 0;
  for (auto _ : state) {
    // Each refresh a new scroll position, as a thumb drag gives.
    Display_ScrollX = (Display_ScrollX + 37) % std::max(1, kW - Display_VisibleWidth);
    Display_ScrollY = (Display_ScrollY + 23) % std::max(1, kH - Display_VisibleHeight);
    DrawView(s);
    benchmark::DoNotOptimize(++step);
  }
}

void BM_DisplayScroll_100(benchmark::State& state) { Scroll(state, 1.0); }
void BM_DisplayScroll_200(benchmark::State& state) { Scroll(state, 2.0); }
void BM_DisplayZoomChange_Fit(benchmark::State& state) {
  TScene& s = Scene();
  for (auto _ : state) {
    Layout(FitZoom());
    DrawView(s);
    benchmark::ClobberMemory();
  }
}

void BM_DisplayFullCompose(benchmark::State& state) {
  TScene& s = Scene();
  for (auto _ : state) {
    s.Output.SetBuilt_upToImgLayer({false, 0});
    ::Compose_ImageLayers(s.Output, *s.Engine, *s.Output.Proj_BMP());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_DisplayRefresh_100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayRefresh_Fit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayScroll_100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayScroll_200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayZoomChange_Fit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayFullCompose)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
