// The editor gradient blended over a 6000 x 4000 picture: a radial, dithered black-to-white
// gradient in Multiply (the blend-mode variant every gradient edit mode uses), on one core and on
// all cores; the rows are split without changing the result.
#include <benchmark/benchmark.h>

#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;

TBitmap& Picture() {
  static TBitmap pic;
  if (pic.Empty()) {
    pic.SetPixelFormat(pf24bit);
    pic.SetSize(kW, kH);
    for (int32_t y = 0; y < kH; ++y) {
      auto* p = static_cast<uint8_t*>(pic.ScanLine(y));
      for (int32_t x = 0; x < kW * 3; ++x) p[x] = static_cast<uint8_t>((x + y) & 255);
    }
  }
  return pic;
}

// The gradients window's preview: 600 x 400, its line from the centre to the right edge.
class TCentreLine : public TGradientPreview {
public:
  int32_t Width() const override { return 600; }
  int32_t Height() const override { return 400; }
  bool HasLine() const override { return true; }
  void SetLine(TPoint, TPoint) override {}
  void GetLine(TPoint& a, TPoint& b) const override {
    a = {300, 200};
    b = {600, 200};
  }
  void ShowPicture(const TBitmap&) override {}
};

void BM_GradientBlendToBMP(benchmark::State& state) {
  TBitmap& pic = Picture();
  TCentreLine line;
  TZarvoGradient g({0x000000, 0xFFFFFF}, &line);
  line.OnChange(nullptr);
  g.WriteStyle(pgsRadial);
  g.WriteBlendtype(3);  // Multiply
  g.SetDithered(true);
  const bool keep = TPrismaCustomColorGradient::ParallelRendering;
  TPrismaCustomColorGradient::ParallelRendering = state.range(0) != 0;
  const TRect all{0, 0, kW, kH};
  for (auto _ : state) {
    g.BlendToBMP(pic, all, all, true, 0, 1);
    benchmark::ClobberMemory();
  }
  TPrismaCustomColorGradient::ParallelRendering = keep;
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
  state.SetLabel(state.range(0) ? "all cores" : "one core");
}

}  // namespace

BENCHMARK(BM_GradientBlendToBMP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
