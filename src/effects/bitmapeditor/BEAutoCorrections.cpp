// One-click corrections whose settings come from the picture itself: the automatic sharpening
// and the smart histogram stretch.
#include <cmath>

#include "BEEditRows.h"
#include "BEHistogram.h"
#include "BEMask.h"

namespace {

// Derives correction settings from the picture and passes them to the general tools. The
// sharpening depends on picture size alone and is copied back through a mask of local detail. The
// histogram stretch finds a low and a high end for each channel and hands them to
// _Colorhistostretch; its shorter overload first builds the histogram the longer one needs.
int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

TBE_AutoSharpenSettings BE_AutoSharpenSettings(int32_t W, int32_t H) {
  TBE_AutoSharpenSettings s;
  // For W + H = 7000 the radius is 1.8, which leads to amount 5.4, threshold 10, micro sharpening
  // 27 and mask radius 3.
  s.radius = (static_cast<double>(W) + H) * 0.12 / 1400 + 1.2;
  s.amount = static_cast<float>(std::min(7.0, 3 * s.radius));
  s.threshold = static_cast<uint8_t>(std::min(40, RoundI(3 * s.radius) + 5));
  s.MicroSharpen_amt = std::min(40, RoundI(4 * s.radius) + 20);
  s.mask_radius = RoundI(s.radius / 3) + 2;
  return s;
}

void Tbitmapeditor::_AutoSharpen(TBitmap* bitmap, TRect EditRect) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  const TBE_AutoSharpenSettings s = BE_AutoSharpenSettings(bitmap->Width(), bitmap->Height());
  TBitmap copy;
  BE_CopyBitmapRect(copy, *bitmap, EditRect);
  // Only the detailed areas take the sharpening; flat ones keep their (noise-free) pixels.
  TBEMask mask;
  // Must run before _UnsharpMask, which changes the copy the mask is built from.
  mask.GetFromBMPLocalThreshold(&copy, s.mask_radius, false, eqm_equalize, true);
  // The mask was made in the copy's coordinates and has to be moved to the rectangle's place in
  // the bitmap.
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  _UnsharpMask(&copy, Rect(0, 0, copy.Width(), copy.Height()), s.radius, s.amount, blmnormal, s.threshold,
               s.black_boost, s.white_boost, s.MicroSharpen_amt);
  mask.CopyBitmap(bitmap, &copy, 255, blmnormal, true, false);
}

int32_t Tbitmapeditor::_SmartContrast_GetMaskRadius(int32_t bmp_w, int32_t bmp_h) const {
  return std::clamp((bmp_w + bmp_h) / 600, 2, 6);
}

void Tbitmapeditor::_SmartAutoHistoStretch(TBitmap* bitmap, TRect editrect) {
  if (!bitmap) return;
  TbeHistogram histo;
  // Measures the whole bitmap even when editrect covers only a part.
  histo.GetHistogramAndDatafromBMP(bitmap, Rect(0, 0, bitmap->Width(), bitmap->Height()), false, true);
  _SmartAutoHistoStretch(bitmap, editrect, &histo);
}

void Tbitmapeditor::_SmartAutoHistoStretch(TBitmap* bitmap, TRect editrect, const TbeHistogram* Histo) {
  if (!Histo) return;
  const double DS = Histo->BGRAGrayDensityS()[4], DM = Histo->BGRAGrayDensityM()[4],
               DH = Histo->BGRAGrayDensityH()[4];
  const TbeBGRAGraybytearray& mn = Histo->BGRAGrayMinEntry();
  const TbeBGRAGraybytearray& mx = Histo->BGRAGrayMaxEntry();
  const int32_t minGray = mn[4], maxGray = mx[4];
  const int32_t hiMax = std::max({mx[0], mx[1], mx[2]}), loMin = std::min({mn[0], mn[1], mn[2]});
  const double hiBoost = std::max(0.0, (DM - 5 * DH) * 0.13), shBoost = std::max(0.0, (DM - 3 * DS) * 0.08);
  const int32_t newMax = std::min(255, RoundI(hiBoost * 0.24 * (255 - maxGray) + maxGray));
  // newMax only steers this pull. At 1 all channels share the brightest maximum and keep their
  // balance; lower values let each follow its own.
  const double pullHi = std::min(1.0, (DS / 4 + 1.2) * std::max((newMax - 125) / 130.0, 0.4));
  const int32_t newMin = std::max(0, RoundI((1 - 0.2 * shBoost) * minGray));
  const double pullLo = std::min(1.0, (DH / 4 + 1.2) * std::max((100 - newMin) / 100.0, 0.4));
  TbeBGRAbytearray lo{}, hi{};
  for (size_t k = 0; k < 3; ++k) {
    // With pullLo 0.5, a channel minimum of 20 and loMin 10 give 15.
    lo[k] = IntToByte(RoundI((1 - pullLo) * mn[k] + pullLo * loMin));
    hi[k] = IntToByte(RoundI((1 - pullHi) * mx[k] + pullHi * hiMax));
  }
  _Colorhistostretch(bitmap, editrect, lo, hi);
}
