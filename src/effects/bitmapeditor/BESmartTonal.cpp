// The smart tonal tools: a globally corrected copy of the picture blended back through a mask of
// its shadows, midtones or highlights, so that the correction stays local.
#include <cmath>

#include "BEEditRows.h"
#include "BEHistogram.h"
#include "BEMask.h"

namespace {

int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
TRect WholeOf(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }
double F(float v) { return static_cast<double>(v); }  // the curves' points are stored as Singles

// Input and output pairs of an S-shaped curve: 77.6 goes down to 44.4 and 188 up to 226, while 0
// and 255 stay. The static list is built on the first call.
const TRGBCurves_DoublePointsarray& SmartContrastPoints() {
  static const TRGBCurves_DoublePointsarray p{
      {0, 0}, {F(77.6087f), F(44.3829f)}, {F(156.2253f), 191.25}, {188, 226}, {255, 255}};
  return p;
}
// The opposite shape, which lifts darks and lowers lights: 59.5 goes to 85.5 and 214.7 to 191.25,
// with the middle near 128 almost unchanged.
const TRGBCurves_DoublePointsarray& SmartDecontrastPoints() {
  static const TRGBCurves_DoublePointsarray p{{0, 0},         {F(37.292492f), F(51.64557f)},
                                              {F(59.466404f), F(85.53797f)}, {79, 104},
                                              {F(128.00395f), F(127.49999f)}, {162, 135},
                                              {189, 150},     {F(214.68379f), 191.25},
                                              {255, 255}};
  return p;
}
// Brightens between the fixed ends, with a large lift in the lower half: 31 goes to 74 and 70 to
// 129.
const TRGBCurves_DoublePointsarray& ExposurePoints() {
  static const TRGBCurves_DoublePointsarray p{
      {0, 0}, {F(31.07527f), F(74.09434f)}, {F(70.37634f), F(128.94339f)}, {255, 255}};
  return p;
}

// An empty list has fewer than two points, which _ApplyCurvesbyPoints takes as no change for that
// channel.
const TRGBCurves_DoublePointsarray kNone;
constexpr TbeLUTFunction kNoCurve = nullptr;

}  // namespace

// The curve is applied at full strength; SmartContrastThroughMidtones gives amount to the mask
// blend instead.
void Tbitmapeditor::_SmartContrast_Apply(TBitmap* bitmap, TRect EditRect, int32_t /*amount*/) {
  _ApplyCurvesbyPoints(bitmap, EditRect, kNone, kNone, kNone, SmartContrastPoints(), true);
}

void Tbitmapeditor::_SmartDeContrast_Apply(TBitmap* bitmap, TRect EditRect, int32_t /*amount*/) {
  _ApplyCurvesbyPoints(bitmap, EditRect, kNone, kNone, kNone, SmartDecontrastPoints(), true);
}

// Shared body of _SmartContrast and _SmartDecontrast. The curve is applied to a copy of the
// rectangle, which the midtone mask then blends back with amount as the strength, so the change
// falls mainly on the midtones.
void Tbitmapeditor::SmartContrastThroughMidtones(TBitmap* bitmap, TRect EditRect, int32_t amount, bool decontrast) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap copy;
  BE_CopyBitmapRect(copy, *bitmap, EditRect);
  TBEMask mask;
  mask.GetFromBMPMidtones(&copy, _SmartContrast_GetMaskRadius(bitmap->Width(), bitmap->Height()), true, eqm_None,
                          true);
  // Moves the mask to the clipped rectangle's corner, because it was made from a crop whose pixel
  // 0, 0 is a.x1, a.y1 of the bitmap.
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  // Taken afresh, so the curve starts from the picture's own pixels whatever making the mask did
  // to the copy.
  BE_CopyBitmapRect(copy, *bitmap, EditRect);
  if (decontrast) _SmartDeContrast_Apply(&copy, WholeOf(copy), amount);
  else _SmartContrast_Apply(&copy, WholeOf(copy), amount);
  mask.CopyBitmap(bitmap, &copy, amount, blmnormal, true, false);
}

void Tbitmapeditor::_SmartContrast(TBitmap* bitmap, TRect EditRect, int32_t amount) {
  SmartContrastThroughMidtones(bitmap, EditRect, amount, false);
}

void Tbitmapeditor::_SmartDecontrast(TBitmap* bitmap, TRect EditRect, int32_t amount) {
  SmartContrastThroughMidtones(bitmap, EditRect, amount, true);
}

void Tbitmapeditor::_CompressMidtones(TBitmap* bitmap, TRect EditRect, int32_t amount, int32_t cl_radius,
                                      bool bDownSample) {
  TbeEditArea a;
  if (amount <= 0 || !BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  const int32_t radius = cl_radius == -1 ? _SmartContrast_GetMaskRadius(bitmap->Width(), bitmap->Height()) : cl_radius;
  TBitmap copy;
  BE_CopyBitmapRect(copy, *bitmap, EditRect);
  TBEMask mask;
  mask.GetFromBMPMidtones(&copy, radius, false, eqm_None, bDownSample);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  // The mask came from the crop, but from here on copy is the whole picture. The blend below
  // therefore passes false where the tools that blend a cropped copy pass true.
  copy.Assign(*bitmap);
  // The amount is spent in the curve, so the blend itself runs at the full 255.
  _UnlinearContrast(&copy, WholeOf(copy), amount, false);
  // The midtones take the curve's lightness and keep their own saturation.
  mask.CopyBitmap(bitmap, &copy, 255, blmKeepSaturation, false, false);
}

void Tbitmapeditor::_CompressMidtones_Auto(TBitmap* bitmap, TRect EditRect) {
  if (!bitmap) return;
  // The radius follows the picture's size but stays at 2 or more: 4000 by 3000 gives 11, while 600
  // by 400 gives 1, raised to 2.
  _CompressMidtones(bitmap, EditRect, 200, std::max(2, (bitmap->Width() + bitmap->Height()) / 600), true);
}

// Blends a brightened copy back through a mask of the highlights. The curve is fixed, so amount
// acts as the strength of the blend.
void Tbitmapeditor::_SmartExposureCompensation(TBitmap* bitmap, TRect EditRect, int32_t amount,
                                               int32_t /*contrastfactor*/) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap copy;
  BE_CopyBitmapRect(copy, *bitmap, EditRect);
  TBEMask mask;
  mask.GetFromBMPHilights(&copy, _SmartContrast_GetMaskRadius(bitmap->Width(), bitmap->Height()), true, eqm_None,
                          true);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  copy.Assign(*bitmap);
  _ApplyCurvesbyPoints(&copy, EditRect, kNone, kNone, kNone, ExposurePoints(), false);
  mask.CopyBitmap(bitmap, &copy, amount, blmnormal, false, false);
}

// Brightens shadows in up to two passes that share one mask, made from the picture before either
// pass. A pass runs if its amount is above 0.
void Tbitmapeditor::_SmartFlash(TBitmap* bitmap, TRect EditRect, int32_t amountFine, int32_t amountRough,
                                int32_t radius, bool bLum, bool /*bPreserveClipping*/, bool bDownSample) {
  TbeEditArea a;
  if ((amountFine == 0 && amountRough == 0) || !BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  // The mask is made from the whole clipped rectangle, so its last column and row are lit too.
  TBitmap crop;
  BE_CopyBitmapRect(crop, *bitmap, EditRect);
  crop.SetPixelFormat(pf24bit);
  TbeHistogram histo;
  histo.GetHistogramAndDatafromBMP(&crop, WholeOf(crop), true, true);
  TBEMask mask;
  mask.GetFromBMPShadows(&crop, std::max(1, radius), false, eqm_None, bDownSample);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  TBitmap work;
  work.Assign(*bitmap);
  if (amountFine > 0) {
    _ApplyCurvesbyFunction(&work, EditRect, kNoCurve, kNoCurve, kNoCurve, BE_FlashSoft_Curve, bLum);
    mask.CopyBitmap(bitmap, &work, amountFine, blmnormal, false, false);
    if (amountRough > 0) work.Assign(*bitmap);  // the rough pass starts from the fine result
  }
  if (amountRough > 0) {
    // The share of significant shadows picks the curve: 0.7 takes BE_FlashMix80_Curve, 0.5 takes
    // BE_FlashMix55_Curve and 0.2 takes BE_FlashMix35_Curve.
    const double s = histo.Ssignificant_shadows_ratio();
    const TbeLUTFunction curve = s > 0.65 ? BE_FlashMix80_Curve : s > 0.25 ? BE_FlashMix55_Curve : BE_FlashMix35_Curve;
    _ApplyCurvesbyFunction(&work, EditRect, kNoCurve, kNoCurve, kNoCurve, curve, bLum);
    // Integer division: an amountRough of 100 takes off 20, one below 5 takes off nothing.
    _ChangeSaturation(&work, EditRect, -amountRough / 5);
    mask.CopyBitmap(bitmap, &work, amountRough, blmnormal, false, false);
  }
}

// Counterpart of _SmartFlash for the highlights, with one curve and one pass. The saturation drops
// by a sixth of amount, 16 for 100.
void Tbitmapeditor::_SmartReduceHilights(TBitmap* bitmap, TRect EditRect, int32_t amount, int32_t radius, bool bLum,
                                         bool /*bPreserveClipping*/, bool bDownSample) {
  TbeEditArea a;
  if (amount == 0 || !BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap crop;
  BE_CopyBitmapRect(crop, *bitmap, EditRect);
  crop.SetPixelFormat(pf24bit);
  TBEMask mask;
  mask.GetFromBMPHilights(&crop, std::max(1, radius), false, eqm_None, bDownSample);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  TBitmap work;
  work.Assign(*bitmap);
  _ApplyCurvesbyFunction(&work, EditRect, kNoCurve, kNoCurve, kNoCurve, BE_ReduceHilights_Curve, bLum);
  _ChangeSaturation(&work, EditRect, -amount / 6);
  mask.CopyBitmap(bitmap, &work, amount, blmnormal, false, false);
}

void Tbitmapeditor::_AutoDR(TBitmap* bitmap, TRect editrect, int32_t amountAll, int32_t amountSh, int32_t amountHi,
                            int32_t amountExp, bool bAuto, bool smartStretch, const TbeHistogram* histogram,
                            int32_t sfradius) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editrect, befAnyFormat, a)) return;
  const int32_t W = bitmap->Width(), H = bitmap->Height();
  // A width and height adding up to 2800 give 3.5, rounded to 4; the clamp holds large pictures at
  // 7.
  if (sfradius == -1) sfradius = std::clamp(RoundI((W + H) / 800.0), 1, 7);
  TbeHistogram own;
  if (!histogram) {
    own.GetHistogramAndDatafromBMP(bitmap, Rect(0, 0, W, H), false, true);
    histogram = &own;
  }
  const double DS = histogram->BGRAGrayDensityS()[4], DM = histogram->BGRAGrayDensityM()[4],
               DH = histogram->BGRAGrayDensityH()[4];
  const double SSR = histogram->Ssignificant_shadows_ratio(), HHR = histogram->Highest_hilights_ratio();
  const double shLow = (1 - SSR) * DS, shDeep = SSR * DS, hiLow = (1 - HHR) * DH, hiTop = HHR * DH;
  const double bal = 0.5 * HHR * DH + 0.5 * (1 - SSR);
  const TbeBGRAGraybytearray& mn = histogram->BGRAGrayMinEntry();
  const TbeBGRAGraybytearray& mx = histogram->BGRAGrayMaxEntry();
  const int32_t hiMax = std::max({mx[0], mx[1], mx[2]}), hiMin = std::min({mx[0], mx[1], mx[2]});
  const int32_t loMax = std::max({mn[0], mn[1], mn[2]}), loMin = std::min({mn[0], mn[1], mn[2]});
  const double castHi = static_cast<double>(hiMax - hiMin) / std::max(127, hiMax + 1);
  const double castSh = static_cast<double>(loMax - loMin) / std::max(127, loMax + 1);
  // Strengths for the shadow and highlight recovery, at least 0.1. Without bAuto they are
  // multiplied by 5 before the cap at 1, so they start at 0.5.
  double q = std::max(0.1, 5 * shDeep * (bal + 1) * (1 - 0.3 * shLow) - 5 * castHi * DH);
  double r = std::max(0.1, 6 * hiLow * (bal + 1) * (0.8 * hiTop + 1) - 5 * castSh * DS);
  if (!bAuto) {
    q *= 5;
    r *= 5;
  }
  q = std::clamp(q, 0.0, 1.0);
  r = std::clamp(r, 0.0, 1.0);
  // The stretch changes the pixels, but the figures taken above stay those of the picture before
  // it.
  if (smartStretch) _SmartAutoHistoStretch(bitmap, editrect, histogram);
  const int32_t maskAmt = std::clamp(RoundI((1 - DM) * 255 * (bal + 1)), 0, 255);
  // amountAll scales the amount of each side: amountSh 100 with q 0.5 gives 50 at amountAll 255
  // and 25 at 128.
  const int32_t Q = std::clamp(RoundI(amountSh * q * amountAll / 255.0), 0, 255);
  const int32_t U = std::clamp(RoundI(amountAll * amountHi * r / 255.0), 0, 255);
  if (Q > 0 || U > 0) {
    TBitmap copy;
    BE_CopyBitmapRect(copy, *bitmap, editrect);
    TBEMask mask;
    mask.LoadfromBMP(&copy, true, eqm_None);
    mask.SetX1(a.x1);
    mask.SetY1(a.y1);
    if (Q > 0) {
      _SmartFlash(&copy, WholeOf(copy), 0, Q, sfradius, false, false, true);
      mask.CopyBitmap(bitmap, &copy, maskAmt, blmnormal, true, false);
    }
    if (U > 0) {
      // Copied again so that the highlight pass starts from the result of the shadow pass; the
      // mask stays the one made before both.
      BE_CopyBitmapRect(copy, *bitmap, editrect);
      _SmartReduceHilights(&copy, WholeOf(copy), U, sfradius, false, false, true);
      mask.CopyBitmap(bitmap, &copy, maskAmt, blmnormal, true, true);
    }
  }
  if (amountExp > 0) {
    // Deep shadows shift the exposure from brightness to gamma. With v = 0.4 and amountExp 50,
    // brightness gets 30 and the second gamma value becomes 0.967.
    const double v = std::min(1.0, 2 * DS * SSR);
    _ChangeBrightness_NoClipping(bitmap, editrect, RoundI((1 - v) * amountExp), bmHilights);
    _ChangeGamma(bitmap, editrect, 1.0f, static_cast<float>(1 - v * amountExp / 600.0));
  } else if (amountExp < 0) {
    _ChangeBrightness_NoClipping(bitmap, editrect, amountExp, bmShadows);
  }
  // The level step goes with the recovery's amount like the flash and highlight steps: full at
  // 255 (the one-click and batch corrections), nothing at 0, so a recovery of 0 leaves the picture.
  const double base = RoundI((1 - bal) * 130 * DM) * (std::clamp(amountAll, 0, 255) / 255.0);
  // With bal 0.5, DM 0.6 and amountAll 255, base is 39, and a q of 1 gives a shadow level of 8.
  _ChangeShadowsHilights(bitmap, editrect, RoundI(0.2 * q * base), RoundI(0.2 * r * base), true);
}
