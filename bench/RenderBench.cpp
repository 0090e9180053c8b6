// The display's hot path: a 6000 x 4000 px24RGB picture drawn into a 1920 x 1080 24-bit bitmap,
// zoomed to fit, one to one (a 1920 x 1080 region of it), at 200 %, and half transparent. Beside
// it, the same work by QPainter (nearest pixel) on QImages as the peer in this process.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <memory>

#include "imaging/core/PxBitmap.h"

namespace {
constexpr int kSrcW = 6000, kSrcH = 4000, kDstW = 1920, kDstH = 1080;

TPxBitmap& Picture() {
  static const std::unique_ptr<TPxBitmap> picture = [] {
    auto b = std::make_unique<TPxBitmap>(kSrcW, kSrcH, px24RGB);
    uint32_t seed = 7;
    for (int y = 0; y < kSrcH; ++y) {
      auto* p = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int i = 0; i < kSrcW * 3; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p[i] = static_cast<uint8_t>(seed >> 24);
      }
    }
    return b;
  }();
  return *picture;
}

TBitmap& Screen() {
  static const std::unique_ptr<TBitmap> screen = [] {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(kDstW, kDstH);
    return b;
  }();
  return *screen;
}

// Fit: 6000 x 4000 into 1920 x 1080 keeps the height, 1620 x 1080, centred.
constexpr int kFitW = kSrcW * kDstH / kSrcH, kFitX = (kDstW - kFitW) / 2;

enum TCase { cFit, cOneToOne, cZoom200, cFitHalf };

void Render(TCase c) {
  TPxBitmap& src = Picture();
  TBitmap& dst = Screen();
  switch (c) {
    case cFit:
      src.RenderToTBitmap(&dst, nullptr, nullptr, nullptr, nullptr, kFitX, 0, kFitW, kDstH, 0, 0, kSrcW, kSrcH, true,
                          false, 255, rfNone, true, pxlNormal, 1);
      break;
    case cOneToOne:
      src.RenderToTBitmap(&dst, nullptr, nullptr, nullptr, nullptr, 0, 0, kDstW, kDstH, 2000, 1500, kDstW, kDstH,
                          true, false, 255, rfNone, true, pxlNormal, 1);
      break;
    case cZoom200:
      src.RenderToTBitmap(&dst, nullptr, nullptr, nullptr, nullptr, 0, 0, kDstW, kDstH, 2000, 1500, kDstW / 2,
                          kDstH / 2, true, false, 255, rfNone, true, pxlNormal, 1);
      break;
    case cFitHalf:
      src.RenderToTBitmap(&dst, nullptr, nullptr, nullptr, nullptr, kFitX, 0, kFitW, kDstH, 0, 0, kSrcW, kSrcH, true,
                          false, 255, rfNone, true, pxlNormal, 0.5);
      break;
  }
}

void BM_RenderToScreen(benchmark::State& state) {
  const auto c = static_cast<TCase>(state.range(0));
  Picture();
  for (auto _ : state) {
    Render(c);
    benchmark::DoNotOptimize(Screen().Bits());
  }
  static const char* const names[] = {"fit 1620x1080", "100% 1920x1080", "200% 1920x1080", "fit, opacity 0.5"};
  state.SetLabel(names[c]);
}
BENCHMARK(BM_RenderToScreen)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: QPainter drawing the same picture without smoothing.
void BM_QPainterPeer(benchmark::State& state) {
  const auto c = static_cast<TCase>(state.range(0));
  TPxBitmap& src = Picture();
  // The container keeps its rows bottom-up; the image is read from the top row on, mirrored.
  static const QImage image = [&src] {
    QImage i(kSrcW, kSrcH, QImage::Format_BGR888);
    for (int y = 0; y < kSrcH; ++y) std::memcpy(i.scanLine(y), src.GetScanLine(y), static_cast<size_t>(kSrcW) * 3);
    return i;
  }();
  QImage screen(kDstW, kDstH, QImage::Format_BGR888);
  for (auto _ : state) {
    QPainter p(&screen);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    switch (c) {
      case cFit: p.drawImage(QRect(kFitX, 0, kFitW, kDstH), image, QRect(0, 0, kSrcW, kSrcH)); break;
      case cOneToOne: p.drawImage(QPoint(0, 0), image, QRect(2000, 1500, kDstW, kDstH)); break;
      case cZoom200: p.drawImage(QRect(0, 0, kDstW, kDstH), image, QRect(2000, 1500, kDstW / 2, kDstH / 2)); break;
      case cFitHalf:
        p.setOpacity(0.5);
        p.drawImage(QRect(kFitX, 0, kFitW, kDstH), image, QRect(0, 0, kSrcW, kSrcH));
        break;
    }
    p.end();
    benchmark::DoNotOptimize(screen.bits());
  }
}
BENCHMARK(BM_QPainterPeer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
