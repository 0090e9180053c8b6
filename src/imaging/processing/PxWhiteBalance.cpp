// White balance by per-channel factors, and the per-channel contrast stretch.
#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxStatistics.h"

namespace {
// Formats accepted by the operations that end in ApplyChannelFactors, which addresses three bytes
// per pixel. AdjustGainOffset passes a wider set because it also handles 16-bit samples.
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

// Factors in byte order blue, green, red.
void ApplyChannelFactors(TPxBitmap* Bm, const double (&F)[3], TObject* Sender, const TPxProgressEvent& OnProgress) {
  const int32_t W = Bm->Width(), H = Bm->Height();
  // One table per channel holds the result for each of the 256 levels, so the pixel loop is a
  // lookup without floating-point work. A factor of 1.5 takes 101 to 151, the fraction of 151.5
  // being cut off. The product is capped at 1e6 before the cast because converting a double beyond
  // the int32_t range is undefined.
  std::array<std::array<uint8_t, 256>, 3> t{};
  for (int c = 0; c < 3; ++c)
    for (int32_t i = 0; i < 256; ++i)
      t[static_cast<size_t>(c)][static_cast<size_t>(i)] = ClampByte(static_cast<int32_t>(std::trunc(std::min(i * F[c], 1e6))));
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(Bm->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) p[3 * x + c] = t[static_cast<size_t>(c)][p[3 * x + c]];
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(std::trunc(y * (100.0 / H))));
  }
  Bm->UnMapAllRows();
}
}  // namespace

void TPixoProc::WhiteBalance_coef(double Red, double Green, double Blue) {
  RunRegionOperation(k24, PxFormatCaption("WhiteBalance_coef %f, %f, %f", Red, Green, Blue),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       // The parameters come red first, but the factors follow the byte order of
                       // the pixels, blue first.
                       const double f[3] = {Blue, Green, Red};
                       ApplyChannelFactors(B, f, this, OnProgress);
                     });
}

void TPixoProc::WhiteBalance_GrayWorld() {
  RunRegionOperation(k24, "WhiteBalance_GrayWorld", [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    double m[3];
    CalcNonZeroChannelMeans(B, m);
    // The channel with the highest mean is the reference: it gets factor 1 and the others are
    // raised to meet it, so no factor is below 1. Means of 100, 120 and 150 give 1.5, 1.25 and 1.
    const double top = std::max({m[0], m[1], m[2]});
    // A channel without non-zero values keeps factor 1.
    double f[3];
    for (int c = 0; c < 3; ++c) f[c] = m[c] > 0 ? top / m[c] : 1;
    ApplyChannelFactors(B, f, this, OnProgress);
  });
}

void TPixoProc::WhiteBalance_WhiteAt(int32_t WhiteX, int32_t WhiteY) {
  RunRegionOperation(k24, PxFormatCaption("WhiteBalance_WhiteAt %d, %d", WhiteX, WhiteY),
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       const int32_t W = B->Width(), H = B->Height();
                       // A point outside the picture picks nothing.
                       if (WhiteX < 0 || WhiteY < 0 || WhiteX >= W || WhiteY >= H) return;
                       // Highest value of each channel over the whole picture, found separately,
                       // so the three may come from different pixels. They are the target for the
                       // picked point.
                       int32_t mx[3] = {0, 0, 0};
                       for (int32_t y = 0; y < H; ++y) {
                         const auto* p = static_cast<const uint8_t*>(B->GetScanLine(y));
                         for (int32_t x = 0; x < W; ++x)
                           for (int c = 0; c < 3; ++c) mx[c] = std::max<int32_t>(mx[c], p[3 * x + c]);
                       }
                       const auto* w = static_cast<const uint8_t*>(B->GetScanLine(WhiteY)) + 3 * WhiteX;
                       double f[3];
                       // A picked blue of 160 with a blue maximum of 240 gives factor 1.5. The
                       // lower limit of 1 avoids a division by zero when the picked value is 0. A
                       // channel that is 0 everywhere gets factor 0, which leaves its zeros as
                       // they are.
                       for (int c = 0; c < 3; ++c) f[c] = static_cast<double>(mx[c]) / std::max<int32_t>(w[c], 1);
                       ApplyChannelFactors(B, f, this, OnProgress);
                     });
}

void TPixoProc::WhiteBalance_AutoWhite() {
  RunRegionOperation(k24, "WhiteBalance_AutoWhite", [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
    const int32_t W = B->Width(), H = B->Height();
    // Sums in byte order blue, green, red, matching the order ApplyChannelFactors expects, over
    // the n pixels taken as near white.
    double s[3] = {0, 0, 0};
    int64_t n = 0;
    for (int32_t y = 0; y < H; ++y) {
      const auto* p = static_cast<const TRGB*>(B->GetScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        double h, sat, l;
        RGBToHSLValues(PackRGB(p[x]), h, sat, l);
        const bool band = (h >= 0.01 && h <= 0.04) || (h >= 0.35 && h <= 0.50) || (h >= 0.57 && h <= 0.59);
        // A pixel counts when it is pale and light and its hue lies outside three bands; the band
        // limits themselves are excluded too.
        if (sat < 0.3 && l > 0.7 && !band) {
          s[0] += p[x].b, s[1] += p[x].g, s[2] += p[x].r;
          ++n;
        }
      }
    }
    double f[3];
    for (int c = 0; c < 3; ++c) {
      // Without a single matching pixel the mean is set to 255, which makes each factor 1 and
      // keeps the picture. Otherwise the mean of the near-white pixels is moved to 255: a blue
      // mean of 204 gives 255 / 204 = 1.25, so a blue of 100 becomes 125.
      const double mean = n > 0 ? s[c] / static_cast<double>(n) : 255;
      f[c] = mean > 0 ? 255 / mean : 1;
    }
    ApplyChannelFactors(B, f, this, OnProgress);
  });
}

// Stretches each channel by its own range in two passes. The first must finish over all rows
// before the second writes, because the scale depends on the final minimum and maximum. The
// channels are handled independently, so the colour balance can shift.
void TPixoProc::AdjustGainOffset() {
  RunRegionOperation(PxFormatSet({px24RGB, px48RGB}), "AdjustGainOffset",
                     [&](TPxBitmap* B, int32_t, int32_t, int32_t, int32_t, TPxMask*) {
                       const int32_t W = B->Width(), H = B->Height();
                       const bool wide = B->PixelFormat() == px48RGB;
                       const double top = wide ? 65535 : 255;
                       int32_t mn[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, mx[3] = {0, 0, 0};
                       // Reads sample c of pixel x in either format; the index counts samples, not
                       // bytes, so the same formula fits both widths.
                       const auto value = [&](void* row, int32_t x, int c) -> int32_t {
                         return wide ? static_cast<uint16_t*>(row)[3 * x + c] : static_cast<uint8_t*>(row)[3 * x + c];
                       };
                       for (int32_t y = 0; y < H; ++y) {
                         void* p = B->GetScanLine(y);
                         for (int32_t x = 0; x < W; ++x)
                           for (int c = 0; c < 3; ++c) {
                             mn[c] = std::min(mn[c], value(p, x, c));
                             mx[c] = std::max(mx[c], value(p, x, c));
                           }
                       }
                       for (int32_t y = 0; y < H; ++y) {
                         void* p = B->GetScanLine(y);
                         for (int32_t x = 0; x < W; ++x)
                           for (int c = 0; c < 3; ++c) {
                             // A flat channel keeps its values (factor 1).
                             if (mx[c] == mn[c]) continue;
                             // Since mn <= value <= mx the result stays within 0 to top and needs
                             // no clamping. With mn = 50 and mx = 200 the scale is 255 / 150 =
                             // 1.7, so 125 becomes 75 * 1.7 = 127.5, cut to 127.
                             const auto v = static_cast<int32_t>(
                                 std::trunc((value(p, x, c) - mn[c]) * (top / (mx[c] - mn[c]))));
                             if (wide)
                               static_cast<uint16_t*>(p)[3 * x + c] = static_cast<uint16_t>(v);
                             else
                               static_cast<uint8_t*>(p)[3 * x + c] = static_cast<uint8_t>(v);
                           }
                         if (OnProgress) OnProgress(this, static_cast<int32_t>(std::trunc(y * (100.0 / H))));
                       }
                       B->UnMapAllRows();
                     });
}
