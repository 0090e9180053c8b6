// The saturation worker: each channel moved toward or away from the pixel's luminance.
#include <algorithm>
#include <cmath>

#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PxGaussBlur.h"

// Scales the colour differences of a px24RGB bitmap around each pixel's luminance, in place, and
// leaves other formats untouched; Factor is a percentage, so 0 gives grey and 100 changes nothing.
void PxSaturationWorker(TPxBitmap* Bm, int32_t Factor, const TPxProgressEvent& OnProgress, TObject* Sender,
                        int32_t Offset, double Weight) {
  const int32_t W = Bm->Width(), H = Bm->Height();
  if (W <= 0 || H <= 0 || Bm->PixelFormat() != px24RGB) return;
  const double f = Factor / 100.0;
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<TRGB*>(Bm->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      const double R = p[x].r, G = p[x].g, B = p[x].b;
      const double Y = 0.3 * R + 0.59 * G + 0.11 * B;
      // d is the channel minus Y. With Factor 50, R=200, G=100 and B=50 give Y=124.5, and red
      // becomes 124.5 + 0.5 * 75.5 = 162.25, stored as 162.
      const auto ch = [&](double d) { return ClampByte(static_cast<int32_t>(std::nearbyint(Y + f * d))); };
      p[x].r = ch(0.7 * R - 0.59 * G - 0.11 * B);
      p[x].g = ch(-0.3 * R + 0.41 * G - 0.11 * B);
      p[x].b = ch(-0.3 * R - 0.59 * G + 0.89 * B);
    }
    if (OnProgress)
      OnProgress(Sender, Offset + static_cast<int32_t>(std::trunc(static_cast<double>(y) / H * Weight * 100)));
  }
  Bm->UnMapAllRows();
}
