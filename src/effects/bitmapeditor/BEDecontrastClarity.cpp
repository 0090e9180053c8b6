// Decontrast overlay, dehaze and clarity: a picture blended with a treated copy of itself,
// through a mask of where the treatment belongs.
#include <cmath>

#include "BEEditRows.h"
#include "BEHistogram.h"
#include "BEMask.h"

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
// Right and Bottom are inclusive here, so a 100 x 50 bitmap gives (0, 0, 99, 49).
TRect WholeOf(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

}  // namespace

// Much shadow and highlight raises the amount, much midtone lowers it. With DS + DH = 0.5, DM =
// 0.5, SSR = 1 and HHR = 0, a1 is 64 and a2 is 89, which weigh together to 80. A picture ruled by
// midtones goes negative and is clamped to 0.
int32_t Tbitmapeditor::GetAutomatic_DecontrastOverlay_Amount(const TBitmap* bitmap, TRect editrect) const {
  TbeHistogram h;
  h.GetHistogramAndDatafromBMP(bitmap, editrect, true, true);
  const double DS = h.BGRAGrayDensityS()[4], DM = h.BGRAGrayDensityM()[4], DH = h.BGRAGrayDensityH()[4];
  const double SSR = h.Ssignificant_shadows_ratio(), HHR = h.Highest_hilights_ratio();
  const int32_t a1 = RoundI(((DS + DH) * 1.5 - DM) * 255);
  const int32_t a2 = RoundI(((DS * SSR + DH * (1 - HHR)) * 1.7 - DM) * 255);
  return std::clamp(RoundI(0.35 * a1 + 0.65 * a2), 0, 255);
}

// Grows with the picture in integer steps: 1920 x 1080 gives 3000 / 650 = 4.
int32_t Tbitmapeditor::DecontrastOverlay_MaskRadius(int32_t W, int32_t H) { return std::clamp((W + H) / 650, 1, 6); }

void Tbitmapeditor::_DecontrastOverlay(TBitmap* bitmap, TRect editrect, int32_t amount, bool bMidtonesOnly) {
  TbeEditArea a;
  if (amount == 0 || !BE_BeginEdit(bitmap, editrect, befAnyFormat, a)) return;
  TbeBusyCursor busy(fOnBusyCursor);
  TBitmap copy;
  BE_CopyBitmapRect(copy, *bitmap, editrect);
  const TRect r = Rect(a.x1, a.y1, a.x2, a.y2);
  if (bMidtonesOnly) {
    TBEMask mask;
    // The mask must be measured before the blend below changes copy.
    mask.GetFromBMPMidtones(&copy, DecontrastOverlay_MaskRadius(bitmap->Width(), bitmap->Height()), false, eqm_None,
                            false);
    // The mask was measured on the copy, whose corner is 0,0; this moves it to the rectangle's
    // place in the picture.
    mask.SetX1(a.x1);
    mask.SetY1(a.y1);
    // The copy is blended with itself, and only then brought into the picture through the mask.
    _Blend(&copy, &copy, TPoint{0, 0}, WholeOf(copy), amount, blmNegativeGrayScaleOverlay, 127);
    mask.CopyBitmap(bitmap, &copy, 255, blmnormal, true, false);
  } else {
    // Without a mask the untouched copy is blended straight onto the same pixels of the picture.
    _Blend(&copy, bitmap, TPoint{a.x1, a.y1}, r, amount, blmNegativeGrayScaleOverlay, 127);
  }
}

void Tbitmapeditor::_DeHaze(TBitmap* bitmap, TRect editrect, int32_t amount) {
  TbeEditArea a;
  if (amount == 0 || !BE_BeginEdit(bitmap, editrect, befAnyFormat, a)) return;
  TbeBusyCursor busy(fOnBusyCursor);
  TBitmap copy;
  BE_CopyBitmapRect(copy, *bitmap, editrect);
  // Already saturated pixels keep theirs; gray, washed-out ones take the dehaze.
  TBEMask mask;
  // Taken while copy still has its original colours, because the blend below overwrites them.
  mask.GetFromBMPSaturation(&copy, true, eqm_None);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  _Blend(&copy, &copy, TPoint{0, 0}, WholeOf(copy), amount, blmDeHaze, 127);
  mask.CopyBitmap(bitmap, &copy, 255, blmnormal, true, false);
}

void Tbitmapeditor::_DeHaze_Auto(TBitmap* bitmap, TRect editrect) { _DeHaze(bitmap, editrect, 205); }

void Tbitmapeditor::_Clarify(TBitmap* bmp, TRect EditRect, int32_t mask_Radius, float Clarify_Radius, int32_t amount,
                             TBEClarifyMode /*mode*/) {
  TbeEditArea a;
  if (!BE_BeginEdit(bmp, EditRect, befAnyFormat, a)) return;
  // The mask covers the whole clipped rectangle, its last column and row included; a 24-bit
  // picture edited whole is measured as it is, without a copy.
  TBitmap temp;
  const TBitmap* measured = bmp;
  if (bmp->PixelFormat() != pf24bit || a.x1 != 0 || a.y1 != 0 || a.x2 != bmp->Width() - 1 ||
      a.y2 != bmp->Height() - 1) {
    // When the copy is needed, the mask is measured on the rectangle alone, converted to 24 bits.
    BE_CopyBitmapRect(temp, *bmp, EditRect);
    temp.SetPixelFormat(pf24bit);
    measured = &temp;
  }
  TBEMask mask;
  mask.GetFromBMPContrast(measured, mask_Radius, false, eqm_None, true);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  // temp has served its purpose for the mask and now takes the whole picture, so the contrast step
  // also sees pixels around the rectangle. That is why CopyBitmap gets false as its fifth argument
  // here, while the methods with a rectangle-sized copy pass true.
  temp.Assign(*bmp);
  _AdaptiveContrast(&temp, WholeOf(temp), amount, RoundI(Clarify_Radius), true);
  mask.CopyBitmap(bmp, &temp, 255, blmnormal, false, false);
}

void Tbitmapeditor::_Clarify_auto(TBitmap* bmp, TRect EditRect, TBEClarifyMode mode) {
  if (!bmp) return;
  // For 1920 x 1080 r is 30, so cmStrong uses a clarify radius of 90 and the other modes 45. Tiny
  // pictures still get 2.
  const int32_t r = std::max(2, (bmp->Width() + bmp->Height()) / 100);
  if (mode == cmStrong) _Clarify(bmp, EditRect, r, 3.0f * r, 70, mode);
  else _Clarify(bmp, EditRect, r, 1.5f * r, 40, mode);
}
