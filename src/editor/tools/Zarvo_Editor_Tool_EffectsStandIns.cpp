#include "Zarvo_Editor_Tool_EffectsStandIns.h"

#include <QImage>

#include <algorithm>
#include <cmath>

#include "editor/core/Zarvo_Editor_PaintPixels.h"

namespace {

uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

int32_t BytesPerPixel(const TBitmap& B) { return B.PixelFormat() == pf32bit ? 4 : 3; }

}  // namespace

// ------------------------------------------------------------------ painting

void LocalConvolution(const TBitmap& Source, TBitmap& Target, int32_t Radius, int32_t cx, int32_t cy,
                      tzarvo_editmode Mode, const TRect& Limit) {
  if (Mode < emSharpen || Mode > emEmbossRight) return;
  if (Source.Width() != Target.Width() || Source.Height() != Target.Height() ||
      Source.PixelFormat() != Target.PixelFormat())
    return;
  const int32_t bpp = BytesPerPixel(Source);
  const int32_t x1 = std::max({cx - Radius, Limit.Left, 1}), x2 = std::min({cx + Radius - 1, Limit.Right - 1, Source.Width() - 2});
  const int32_t y1 = std::max({cy - Radius, Limit.Top, 1}), y2 = std::min({cy + Radius - 1, Limit.Bottom - 1, Source.Height() - 2});
  if (x2 < x1) return;
  for (int32_t y = y1; y <= y2; ++y)
    EditMode_ConvolveRow(static_cast<const uint8_t*>(Source.ScanLine(y - 1)) + x1 * bpp,
                         static_cast<const uint8_t*>(Source.ScanLine(y)) + x1 * bpp,
                         static_cast<const uint8_t*>(Source.ScanLine(y + 1)) + x1 * bpp, bpp,
                         static_cast<uint8_t*>(Target.ScanLine(y)) + x1 * bpp, x2 - x1 + 1, Mode - emSharpen);
}

void CopyRectScaled(bool Smooth, const TBitmap& Src, TBitmap& Dest, const TRect& SrcRect, const TRect& DestRect) {
  const int32_t sbpp = BytesPerPixel(Src), dbpp = BytesPerPixel(Dest);
  const int32_t sw = SrcRect.Width(), sh = SrcRect.Height();
  if (sw <= 0 || sh <= 0 || DestRect.Width() <= 0 || DestRect.Height() <= 0) return;
  for (int32_t y = std::max(DestRect.Top, 0); y < std::min(DestRect.Bottom, Dest.Height()); ++y) {
    auto* d = static_cast<uint8_t*>(Dest.ScanLine(y));
    const int32_t sy0 = SrcRect.Top + int32_t(int64_t(y - DestRect.Top) * sh / DestRect.Height());
    const int32_t sy1 = Smooth ? std::max(sy0 + 1, SrcRect.Top + int32_t(int64_t(y + 1 - DestRect.Top) * sh / DestRect.Height())) : sy0 + 1;
    for (int32_t x = std::max(DestRect.Left, 0); x < std::min(DestRect.Right, Dest.Width()); ++x) {
      const int32_t sx0 = SrcRect.Left + int32_t(int64_t(x - DestRect.Left) * sw / DestRect.Width());
      const int32_t sx1 = Smooth ? std::max(sx0 + 1, SrcRect.Left + int32_t(int64_t(x + 1 - DestRect.Left) * sw / DestRect.Width())) : sx0 + 1;
      int32_t acc[3] = {0, 0, 0}, n = 0;
      for (int32_t yy = sy0; yy < sy1; ++yy) {
        if (yy < 0 || yy >= Src.Height()) continue;
        const auto* s = static_cast<const uint8_t*>(Src.ScanLine(yy));
        for (int32_t xx = sx0; xx < sx1; ++xx) {
          if (xx < 0 || xx >= Src.Width()) continue;
          for (int32_t ch = 0; ch < 3; ++ch) acc[ch] += s[xx * sbpp + ch];
          ++n;
        }
      }
      if (n == 0) continue;
      for (int32_t ch = 0; ch < 3; ++ch) d[x * dbpp + ch] = static_cast<uint8_t>(acc[ch] / n);
    }
  }
}

// ------------------------------------------------------------------ effects library drawing

void SmoothedEllipse(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TCanvas* cv = Bmp.Canvas();
  const bool aa = cv->AntiAlias;
  cv->AntiAlias = true;
  cv->Ellipse(x1, y1, x2, y2);
  cv->AntiAlias = aa;
}

void NormalBlur(TBitmap& Bmp, int32_t Intens, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (Bmp.PixelFormat() != pf24bit && Bmp.PixelFormat() != pf32bit) return;
  x1 = std::max(x1, 0); y1 = std::max(y1, 0);
  x2 = std::min(x2, Bmp.Width() - 1); y2 = std::min(y2, Bmp.Height() - 1);
  if (x2 < x1 || y2 < y1) return;
  TBitmap src;
  src.Assign(Bmp);
  const int32_t bpp = BytesPerPixel(Bmp);
  for (int32_t y = y1; y <= y2; ++y) {
    auto* d = static_cast<uint8_t*>(Bmp.ScanLine(y));
    for (int32_t x = x1; x <= x2; ++x)
      for (int32_t ch = 0; ch < 3; ++ch) {
        int32_t sum = 0, n = 0;
        for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, Bmp.Height() - 1); ++yy) {
          const auto* s = static_cast<const uint8_t*>(src.ScanLine(yy));
          for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, Bmp.Width() - 1); ++xx, ++n) sum += s[xx * bpp + ch];
        }
        const int32_t blurred = sum / n;
        d[x * bpp + ch] = ClampByte((blurred * Intens + d[x * bpp + ch] * (100 - Intens)) / 100);
      }
  }
}

