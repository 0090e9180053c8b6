// Automatic colour equalisation: each channel value compared with every other pixel of a reduced
// copy, weighted by distance, then carried back to full size by local value matching.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxResample.h"

// Rewrites a px24RGB bitmap in two halves. The first scores each pixel of the reduced copy sv
// against the whole copy, channel by channel, and stretches the scores to 0..255 in ev. The second
// sends each full-size value through nearby pairs of sv and ev, so both arrays must keep the same
// indexing. The first half's cost grows with the square of the reduced pixel count, which
// SubsampledSize controls.
void PxAutoEnhance1Worker(TPxBitmap* B, int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour,
                          TObject* Sender, const TPxProgressEvent& OnProgress) {
  const int32_t W = B->Width(), H = B->Height();
  if (W <= 0 || H <= 0 || B->PixelFormat() != px24RGB) return;
  // Differences are multiplied by s and cut at limit: Slope 45 and Cut 50 give s=1 and
  // limit=127.5, so a difference of 200 counts as 127.5.
  const double s = std::tan(Slope * M_PI / 180), limit = Cut / 100.0 * s * 255;
  if (SubsampledSize <= 0) SubsampledSize = W;
  // Both reduced sides stay at least 1.
  const int32_t k = std::clamp(W / SubsampledSize, 1, std::min(W, H));
  TPxBitmap small;
  small.SetLocation(pxMemory);
  small.Allocate(W / k, H / k, px24RGB);
  StretchNearest(B, &small);
  const int32_t w = small.Width(), h = small.Height();
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> sv(n * 3);
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const uint8_t*>(small.GetScanLine(y));
    std::copy(p, p + 3 * static_cast<size_t>(w), &sv[static_cast<size_t>(y) * w * 3]);
  }
  std::vector<float> D(n);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) D[static_cast<size_t>(y) * w + x] = std::sqrt(static_cast<float>(x * x + y * y));
  // A pixel's distance to itself is 0 and would divide by zero below; the huge value also makes
  // its own share of total negligible.
  D[0] = 1000000;
  std::vector<float> res(n * 3);
  double mn[3] = {100000, 100000, 100000}, mx[3] = {-100000, -100000, -100000};
  std::vector<double> dist(n);
  std::vector<double> r(n);
  for (int32_t y0 = 0; y0 < h; ++y0) {
    for (int32_t x0 = 0; x0 < w; ++x0) {
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          dist[static_cast<size_t>(y) * w + x] = D[static_cast<size_t>(std::abs(y0 - y)) * w + std::abs(x0 - x)];
      const size_t i0 = static_cast<size_t>(y0) * w + x0;
      for (int c = 0; c < 3; ++c) {
        const int32_t I0 = sv[i0 * 3 + c];
        double a = 0, sum = 0, total = 0;
        for (size_t p = 0; p < n; ++p) {
          r[p] = std::clamp((I0 - sv[p * 3 + c]) * s, -limit, limit);
          a = std::max(a, std::abs(r[p]));
          sum += r[p] / dist[p];
        }
        for (size_t p = 0; p < n; ++p) total += a / dist[p];
        // total is the largest sum these distances allow, so R stays within -1..1. When a is 0,
        // total and sum are both 0.
        const auto R = static_cast<float>(total != 0 ? sum / total : sum);
        res[i0 * 3 + c] = R;
        mn[c] = std::min(mn[c], static_cast<double>(R));
        mx[c] = std::max(mx[c], static_cast<double>(R));
      }
    }
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(static_cast<double>(y0) / h * 50)));
  }
  std::vector<uint8_t> ev(n * 3);
  for (int c = 0; c < 3; ++c) {
    const double scale = mx[c] == mn[c] ? 255 : 255 / (mx[c] - mn[c]);
    for (size_t p = 0; p < n; ++p)
      ev[p * 3 + c] = ClampByte(static_cast<int32_t>(std::nearbyint(scale * (res[p * 3 + c] - mn[c]))));
  }
  // A flat channel carries no comparison: it keeps its values rather than turning black.
  const bool flat[3] = {mx[0] == mn[0], mx[1] == mn[1], mx[2] == mn[2]};
  const double b = static_cast<double>(W) / w;
  int32_t last = -1;
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(B->GetScanLine(y));
    // b comes from the widths alone, so sy can reach h when H is no multiple of k; ya is then h -
    // 1 and the window still holds a row.
    const auto sy = static_cast<int32_t>(std::trunc(y / b));
    const int32_t ya = std::max(0, sy - 1), yb = std::min(h - 1, sy + 1);
    for (int32_t x = 0; x < W; ++x) {
      const auto sx = static_cast<int32_t>(std::trunc(x / b));
      const int32_t xa = std::max(0, sx - Neightbour), xb = std::min(w - 1, sx + Neightbour);
      for (int c = 0; c < 3; ++c) {
        if (flat[c]) continue;
        const int32_t v = p[3 * x + c];
        // The pairs 255 to 255 and 0 to 0 serve as end points when no nearby sample lies above or
        // below v.
        int32_t bestU = 1 << 30, bestL = 1 << 30, eu = 255, cu = 255, el = 0, cl = 0;
        for (int32_t j = ya; j <= yb; ++j)
          for (int32_t i = xa; i <= xb; ++i) {
            const size_t q = (static_cast<size_t>(j) * w + i) * 3 + c;
            const int32_t cv = sv[q];
            if (cv >= v && cv - v < bestU) bestU = cv - v, eu = ev[q], cu = cv;
            if (cv <= v && v - cv < bestL) bestL = v - cv, el = ev[q], cl = cv;
          }
        // Interpolates between the two nearest samples: v=100 between 90 (mapped to 80) and 110
        // (mapped to 140) gives 60 * 10 / 20 + 80 = 110. An exact match makes cu equal cl, hence
        // the divisor of at least 1.
        p[3 * x + c] = ClampByte(static_cast<int32_t>(
            std::nearbyint(static_cast<double>(eu - el) * (v - cl) / std::max(1, cu - cl) + el)));
      }
    }
    const auto pr = static_cast<int32_t>(std::trunc(static_cast<double>(y) / H * 50 + 50));
    if (OnProgress && pr != last) OnProgress(Sender, last = pr);
  }
  B->UnMapAllRows();
}

void TPixoProc::AutoImageEnhance1(int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour) {
  // The lambda holds the parameters by reference, so it has to run before this call returns.
  RunRegionOperation(PxFormatSet({px24RGB}),
                     PxFormatCaption("AutoImageEnhance1 %d, %d, %d, %d", SubsampledSize, Slope, Cut, Neightbour),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       PxAutoEnhance1Worker(B, SubsampledSize, Slope, Cut, Neightbour, this, OnProgress);
                     });
}
