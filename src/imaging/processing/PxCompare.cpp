// How much a second picture differs from the component's picture: per-channel error measures,
// and a grey similarity with an optional map of the differences.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/processing/PixoProc.h"

// Sums the differences per channel, then gives the lowest and highest of the three channels for
// each measure. True means identical pictures. False can also mean that they could not be
// compared, and then the output values are untouched.
bool TPixoProc::ComputeImageEquality(TPxBitmap* SecondImage, double& psnr_min, double& psnr_max, double& mse_min,
                                     double& mse_max, double& rmse_min, double& rmse_max, double& pae_min,
                                     double& pae_max, double& mae_min, double& mae_max) {
  if (SecondImage == nullptr || !PrepareBitmap(0)) return false;
  TPxBitmap* A = fPxBitmap;
  TPxBitmap* B = SecondImage;
  if (A->PixelFormat() != px24RGB || B->PixelFormat() != px24RGB || A->Width() != B->Width() ||
      A->Height() != B->Height() || A->IsEmpty())
    return false;
  const int32_t W = A->Width(), H = A->Height();
  double sq[3] = {0, 0, 0}, ab[3] = {0, 0, 0};
  int32_t pae[3] = {0, 0, 0};
  for (int32_t y = 0; y < H; ++y) {
    const auto* a = static_cast<const uint8_t*>(A->GetScanLine(y));
    const auto* b = static_cast<const uint8_t*>(B->GetScanLine(y));
    for (int32_t i = 0; i < 3 * W; ++i) {
      const int32_t d = b[i] - a[i], c = i % 3;
      sq[c] += double(d) * d;
      ab[c] += std::abs(d);
      pae[c] = std::max(pae[c], std::abs(d));
    }
  }
  // Start values that the first channel replaces: the squared error cannot exceed 255 * 255, and
  // the other measures also stay far below the large number.
  psnr_min = mse_min = rmse_min = pae_min = mae_min = 1000000000;
  psnr_max = mse_max = rmse_max = pae_max = mae_max = 0;
  const auto keep = [](double v, double& lo, double& hi) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  };
  bool same = true;
  const double n = double(W) * H;
  for (int c = 0; c < 3; ++c) {
    // If a channel is off by 5 everywhere, mse is 25, rmse and mae are 5, and the ratio is 20 *
    // log10(51), about 34.15 dB.
    const double mse = sq[c] / n;
    keep(mse, mse_min, mse_max);
    keep(std::sqrt(mse), rmse_min, rmse_max);
    keep(ab[c] / n, mae_min, mae_max);
    keep(pae[c], pae_min, pae_max);
    // Equal channels have no finite ratio: 0 stands for it.
    keep(mse != 0 ? 20 * std::log10(255 / std::sqrt(mse)) : 0, psnr_min, psnr_max);
    if (pae[c] != 0) same = false;
  }
  DoFinishWork();
  return same;
}

// Returns 1 for equal greys, less the mean grey difference; 0 also stands for pictures that cannot
// be compared. Only the common top left area counts. If half the pixels differ by 51, the result
// is 1 - 0.2 / 2 = 0.9. Different colours of the same grey count as equal.
double TPixoProc::CompareWith(TPxBitmap* SecondImage, TPxBitmap* DiffBitmap) {
  if (!PrepareBitmap(0)) return 0;
  double result = 0;
  TPxBitmap* A = fPxBitmap;
  TPxBitmap* B = SecondImage;
  if (B != nullptr && A->PixelFormat() == px24RGB && B->PixelFormat() == px24RGB) {
    // A map that is not 8-bit is dropped and left unchanged; the similarity is still worked out.
    if (DiffBitmap != nullptr && DiffBitmap->PixelFormat() != px8g && DiffBitmap->PixelFormat() != px8p)
      DiffBitmap = nullptr;
    const int32_t w = std::min(A->Width(), B->Width()), h = std::min(A->Height(), B->Height());
    if (DiffBitmap != nullptr) {
      // The map takes the size of the common area, so x and y below index it directly.
      DiffBitmap->Allocate(w, h, DiffBitmap->PixelFormat());
      DiffBitmap->Fill(255.0);
    }
    const TPxGreyWeights wt = TPxGreyWeights::Current();
    double sum = 0;
    for (int32_t y = 0; y < h; ++y) {
      const auto* a = static_cast<const TRGB*>(A->GetScanLine(y));
      const auto* b = static_cast<const TRGB*>(B->GetScanLine(y));
      uint8_t* d = DiffBitmap != nullptr ? static_cast<uint8_t*>(DiffBitmap->GetScanLine(y)) : nullptr;
      for (int32_t x = 0; x < w; ++x) {
        const int32_t c = std::abs(wt.Grey(a[x].r, a[x].g, a[x].b) - wt.Grey(b[x].r, b[x].g, b[x].b));
        sum += c / 255.0;
        if (d != nullptr) d[x] = static_cast<uint8_t>(std::min(c, 255));
      }
    }
    if (DiffBitmap != nullptr) DiffBitmap->UnMapAllRows();
    // Without a common area the result stays 0, and the division by zero is avoided.
    if (w > 0 && h > 0) result = 1 - sum / (double(w) * h);
  }
  DoFinishWork();
  return result;
}
