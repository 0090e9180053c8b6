// Wallis filter: the lightness of each pixel moved toward a target local mean and deviation over a
// large window, on a frame that repeats the picture's edges 15 pixels outward.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorHelpers.h"

void PxWallisWorker(TPxBitmap* B, int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev, int32_t InGain,
                    int32_t Edge, int32_t Limit, bool Thresholding, TObject* Sender,
                    const TPxProgressEvent& OnProgress) {
  const int32_t W = B->Width(), H = B->Height();
  if (W <= 0 || H <= 0 || B->PixelFormat() != px24RGB) return;
  const int32_t S = std::min(W, H) + 29;
  const int32_t ww = std::max(static_cast<int32_t>(std::trunc(WinWidth / 100.0 * S)), 21);
  const int32_t wh = std::max(static_cast<int32_t>(std::trunc(WinHeight / 100.0 * S)), 21);
  const int32_t hw = (ww + 1) / 2, hh = (wh + 1) / 2;
  const double N = static_cast<double>(ww) * wh;
  const double md = Mean / 100.0, sdt = StDev * 3 / 100.0, A = InGain, alpha = Edge / 100.0, Lmax = Limit * 6 / 100.0;

  std::vector<TRGB> src(static_cast<size_t>(W) * H);
  std::vector<double> light(src.size()), hue(src.size()), sat(src.size());
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const TRGB*>(B->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = static_cast<size_t>(y) * W + x;
      src[i] = p[x];
      RGBToHSLValues(PackRGB(p[x]), hue[i], sat[i], light[i]);
    }
  }
  B->UnMapAllRows();
  // Rows the window never reaches are margins too: white when thresholding, else their own pixels.
  std::vector<TRGB> out = Thresholding ? std::vector<TRGB>(src.size(), TRGB{255, 255, 255}) : src;
  const auto at = [&](int32_t u, int32_t v) {
    return static_cast<size_t>(std::clamp(v - 15, 0, H - 1)) * W + std::clamp(u - 15, 0, W - 1);
  };
  const int32_t FW = W + 30;
  // Every column the window can reach holds statistics, those right of the frame repeating its
  // edge, so a window near the right side sees no empty columns.
  const int32_t NC = FW + ww;
  std::vector<long double> cs(static_cast<size_t>(NC), 0), cq(static_cast<size_t>(NC), 0);
  for (int32_t v = 0; v < wh; ++v)
    for (int32_t u = 0; u < NC; ++u) {
      const double L = light[at(u, v)];
      cs[static_cast<size_t>(u)] += L;
      cq[static_cast<size_t>(u)] += static_cast<long double>(L) * L;
    }
  const TRGB white{255, 255, 255}, black{0, 0, 0};
  for (int32_t v = 0; v <= H + 29; ++v) {
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(static_cast<double>(v) / (H + 30) * 100)) + 1);
    if (v < hh || v > H + 29 - hh) continue;
    long double sum = 0, sq = 0;
    for (int32_t u = 0; u < ww; ++u) sum += cs[static_cast<size_t>(u)], sq += cq[static_cast<size_t>(u)];
    const auto margin = [&](int32_t u) { out[at(u, v)] = Thresholding ? white : src[at(u, v)]; };
    // Both margins first: with 15 frame columns of repeated edge, the margins map onto the first
    // and last picture columns, which the computed columns must not lose to them.
    for (int32_t u = 0; u < hw && u < FW; ++u) margin(u);
    for (int32_t u = std::max(FW - hw, 0); u < FW; ++u) margin(u);
    for (int32_t u = hw; u <= W + 29 - hw; ++u) {
      const size_t i = at(u, v);
      const double m = static_cast<double>(sum / N);
      double d = std::sqrt(std::max(0.0, static_cast<double>(sq / N) - m * m + 1));
      d = std::min(d, Lmax);
      const double r = A * sdt / (A * d + sdt + 0.00001);
      const double b = alpha * md + (1 - alpha) * m;
      const double L2 = std::clamp((light[i] - m) * r + b, 0.0, 1.0);
      if (Thresholding) {
        out[i] = L2 > 0.5 ? white : black;
      } else {
        TRGB c;
        HSLValuesToRGB(c, hue[i], sat[i], L2);
        out[i] = c;
      }
      const size_t add = static_cast<size_t>(u - hw + ww), sub = static_cast<size_t>(u - hw);
      sum += cs[add] - cs[sub];
      sq += cq[add] - cq[sub];
    }
    for (int32_t u = 0; u < NC; ++u) {
      const double Lo = light[at(u, v - hh)], Li = light[at(u, v + hh)];
      cs[static_cast<size_t>(u)] += static_cast<long double>(Li) - Lo;
      cq[static_cast<size_t>(u)] += static_cast<long double>(Li) * Li - static_cast<long double>(Lo) * Lo;
    }
  }
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<TRGB*>(B->GetScanLine(y));
    std::copy(&out[static_cast<size_t>(y) * W], &out[static_cast<size_t>(y) * W] + W, p);
  }
  B->UnMapAllRows();
}

void TPixoProc::WallisFilter(int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev, int32_t InGain,
                             int32_t Edge, int32_t Limit, bool Thresholding) {
  RunRegionOperation(PxFormatSet({px24RGB}), "WallisFilter",
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       PxWallisWorker(B, WinWidth, WinHeight, Mean, StDev, InGain, Edge, Limit, Thresholding, this,
                                      OnProgress);
                     });
}
