// The curves control's hot paths on a 6000 x 4000 24-bit picture: applying the four curves in the
// mixed colour space (beside vips maplut in bench/curves-vs-vips.sh), and one full-update live
// preview at 25 % zoom (the quarter-size saved copy adjusted and mapped back onto the layer, then
// the document's pixels put back). Argument 1 runs on one core, 0 on every core.
#include <benchmark/benchmark.h>

#include "BenchCores.h"

#include <memory>
#include <vector>

#include "BenchPictures.h"
#include "effects/curves/QelComps_RGBCurves.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"

namespace {

void Shape(TRGBCurves_Model& m) {
  m.Loading = true;  // no graph drawing here (it needs a GUI application for its labels)
  m.AllPoints()->Define({{0, 0}, {64, 90}, {192, 210}, {255, 255}}, false);
  m.RedPoints()->Define({{0, 10}, {255, 245}}, false);
  m.GreenPoints()->Define({{0, 0}, {128, 140}, {255, 255}}, false);
  m.BluePoints()->Define({{0, 0}, {128, 110}, {255, 255}}, false);
  m.SetRGBSpace(csMixed);
}

void BM_Curves_ApplyMixed(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  static TBitmap picture;
  if (picture.Empty()) {
    picture.SetPixelFormat(pf24bit);
    picture.SetSize(6000, 4000);
    bench::Noise(picture, 11);
  }
  TRGBCurves_Model m;
  Shape(m);
  for (auto _ : state) m.ApplyCurvestoBitmap(&picture);
}

// The smallest view the preview needs: two layers of the picture's size, all of it visible.
class TBenchView : public IPxPreviewView {
public:
  std::vector<std::unique_ptr<TPxBitmap>> Layers;
  std::vector<QUuid> Ids;
  TPxMask Mask;
  double ZoomPercent = 25;
  TPxBitmap* ViewPxBitmap() override { return Layers.back().get(); }
  TBitmap* ViewBitmap() override { return nullptr; }
  void* RegisterBitmapChange(TBitmapChangeHandler) override { return this; }
  void UnregisterBitmapChange(void*) override {}
  int32_t ViewDpiX() override { return 96; }
  int32_t ViewDpiY() override { return 96; }
  int32_t XBmp2Scr(int32_t x) override { return static_cast<int32_t>(x * ZoomPercent / 100); }
  int32_t YBmp2Scr(int32_t y) override { return static_cast<int32_t>(y * ZoomPercent / 100); }
  double Zoom() override { return ZoomPercent; }
  void UpdateRect(const TRect&) override {}
  void FreeNotification(TPixoProc*) override {}
  void RemoveFreeNotification(TPixoProc*) override {}
  void ImageChanged() override {}
  int32_t LayersCount() override { return static_cast<int32_t>(Layers.size()); }
  int32_t LayersCurrent() override { return LayersCount() - 1; }
  int32_t LayerPosX(int32_t) override { return 0; }
  int32_t LayerPosY(int32_t) override { return 0; }
  int32_t LayerWidth(int32_t l) override { return Layers[static_cast<size_t>(l)]->Width(); }
  int32_t LayerHeight(int32_t l) override { return Layers[static_cast<size_t>(l)]->Height(); }
  TPxBitmap* LayerBitmap(int32_t l) override { return Layers[static_cast<size_t>(l)].get(); }
  QUuid LayerGUID(int32_t l) override { return Ids[static_cast<size_t>(l)]; }
  int32_t OffX() override { return 0; }
  int32_t OffY() override { return 0; }
  int32_t ExtX() override { return static_cast<int32_t>(Layers[0]->Width() * ZoomPercent / 100); }
  int32_t ExtY() override { return static_cast<int32_t>(Layers[0]->Height() * ZoomPercent / 100); }
  int32_t XScr2Bmp(int32_t x) override { return static_cast<int32_t>(x * 100 / ZoomPercent); }
  int32_t YScr2Bmp(int32_t y) override { return static_cast<int32_t>(y * 100 / ZoomPercent); }
  void LockUpdate() override {}
  void UnLockUpdate() override {}
  void UpdateNoPaint() override {}
  void Refresh() override {}
  void Invalidate() override {}
  void Repaint() override {}
  void DrawTo(TBitmap*) override {}
  void PaintOver(const TBitmap&, int32_t, int32_t) override {}
  TPxMask* SelectionMask() override { return &Mask; }
  TPxMouseInteract MouseInteract() override { return PxMouseInteract(miScroll); }
};

void BM_Curves_FullUpdatePreview25(benchmark::State& state) {
  const bench::TCores cores(state.range(0));
  TBenchView v;
  for (int i = 0; i < 2; ++i) {
    v.Layers.push_back(std::make_unique<TPxBitmap>(6000, 4000, px24RGB));
    v.Ids.push_back(QUuid::createUuid());
    for (int32_t y = 0; y < 4000; ++y)
      for (int32_t x = 0; x < 18000; ++x) v.Layers.back()->ScanLine(y)[x] = static_cast<uint8_t>((x * 7 + y * 13) >> 3);
  }
  TRGBCurves_Model m;
  Shape(m);
  m.PxView_Preview_Register(&v);  // builds the saved copy and its quarter-size version once
  for (auto _ : state) m.PreviewHandler()->RefreshPReview();
}

}  // namespace

BENCHMARK(BM_Curves_ApplyMixed)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curves_FullUpdatePreview25)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
