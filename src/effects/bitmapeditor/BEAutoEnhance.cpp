// Enhancements that need no settings: the numbered presets, the automatic white balance, the
// colour temperature, and the two documented no-ops.
#include <cmath>

#include "BEEditRows.h"
#include "BEMask.h"
#include "imaging/processing/PixoProc.h"

namespace {

int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
TRect WholeOf(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

}  // namespace

TBE_AutoEnhanceSettings BE_AutoEnhanceSettings(int32_t W, int32_t H) {
  const double s = static_cast<double>(W) + H;
  TBE_AutoEnhanceSettings r;
  r.sigma4 = RoundI(s * 0.02);
  r.lumvar_radius5 = RoundI(1 + s / 800);
  r.sigma5 = RoundI(s * 0.04);
  r.blocksize6 = RoundI(s / 225 + 1);
  r.radius7 = RoundI(s / 300 + 1);
  r.blocksize7 = RoundI(s * 0.002 + 1);
  r.sigma7 = RoundI(s * 0.2);
  r.sigma8 = RoundI(s * 0.02);
  return r;
}

void Tbitmapeditor::_AutoEnhance_px(TBitmap* bitmap, TRect editRect, int32_t enhancetype) {
  TbeEditArea a;
  if (enhancetype < 1 || enhancetype > 8 || !BE_BeginEdit(bitmap, editRect, befAnyFormat, a)) return;
  const TBE_AutoEnhanceSettings s = BE_AutoEnhanceSettings(bitmap->Width(), bitmap->Height());
  const TRect r = Rect(a.x1, a.y1, a.x2, a.y2);
  const TPoint corner{a.x1, a.y1};
  TBitmap copy;
  BE_CopyBitmapRect(copy, *bitmap, editRect);
  // The processing enhancements work on 24 bits: a 32-bit copy goes in as its colours and comes
  // back 32-bit, so the blend (which leaves the fourth byte alone) mixes like with like.
  auto process = [&](const std::function<void(TPixoProc&)>& run) {
    const TPixelFormat f = copy.PixelFormat();
    if (f == pf32bit) copy.SetPixelFormat(pf24bit);
    {
      TPixoProc proc;
      proc.SetAttachedBitmap(&copy);
      run(proc);
    }
    if (f == pf32bit && copy.PixelFormat() != pf32bit) copy.SetPixelFormat(pf32bit);
  };
  auto grayStretch = [&] {
    uint8_t lo = 0, hi = 255, av = 0;
    Getgrayautohistogramvalues(bitmap, Rect(0, 0, bitmap->Width() - 1, bitmap->Height() - 1), lo, hi, av);
    _grayhistostretch(bitmap, r, lo, hi);
  };
  auto masked = [&](TBEMask& mask) {
    mask.SetX1(a.x1);
    mask.SetY1(a.y1);
    mask.CopyBitmap(bitmap, &copy, 255, blmnormal, true, false);
  };
  switch (enhancetype) {
    case 1:
      process([](TPixoProc& p) { p.AutoImageEnhance1(80, 15, 25, 2); });
      _Blend(&copy, bitmap, corner, r, 100, blmnormal, 127);
      break;
    case 2:
      process([](TPixoProc& p) { p.AutoImageEnhance2(4, 2, 3.0, 240, true); });
      _Blend(&copy, bitmap, corner, r, 210, blmMixedHardlight, 150);
      break;
    case 3:
      process([](TPixoProc& p) { p.AutoImageEnhance3(0.34, 78); });
      _Blend(&copy, bitmap, corner, r, 200, blmMixedHardlight, 150);
      break;
    case 4:
      _ImgSrc_ContrastMask(bitmap, r, 0, s.sigma4);
      _Clarify_auto(bitmap, r, cmSubtle);
      break;
    case 5: {
      TBEMask mask;
      mask.GetFromBMPLumVar(&copy, s.lumvar_radius5, true, eqm_None, true);
      _ImgSrc_ContrastMask(&copy, WholeOf(copy), 0, 1.0);
      _ImgSrc_ContrastMask(&copy, WholeOf(copy), 0, s.sigma5);
      masked(mask);
      grayStretch();
      break;
    }
    case 6: {
      TBEMask mask;
      mask.GetFromBMPSaturation(&copy, true, eqm_None);
      _AdaptiveExposure(&copy, WholeOf(copy), true, 100, 2, s.blocksize6, true);
      masked(mask);
      _DeHaze_Auto(bitmap, r);
      break;
    }
    case 7: {
      TBEMask mask;
      mask.GetFromBMPToneRange(&copy, true, 20, 255, s.radius7, false, eqm_None, true);
      _AdaptiveExposure(&copy, WholeOf(copy), true, 75, 4, s.blocksize7, true);
      masked(mask);
      _ImgSrc_ContrastMask(bitmap, r, 0, s.sigma7);
      grayStretch();
      break;
    }
    case 8:
      _Negative(&copy, WholeOf(copy));
      _Blend(&copy, bitmap, corner, r, 160, blmBoost, 127);
      _ImgSrc_ContrastMask(bitmap, r, 0, s.sigma8);
      break;
    default:
      break;
  }
}

void Tbitmapeditor::_AutoWhiteBalance(TBitmap* bitmap, TRect editRect) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editRect, befAnyFormat, a)) return;
  TBitmap copy;
  BE_CopyBitmapRect(copy, *bitmap, editRect);
  // The mask comes from the rectangle's own copy, so it stays in register wherever the selection
  // starts: dark parts take most of the balanced copy, bright ones little.
  TBEMask mask;
  mask.LoadfromBMP(&copy, true, eqm_None);
  mask.SetX1(a.x1);
  mask.SetY1(a.y1);
  {
    TPixoProc proc;
    proc.SetAttachedBitmap(&copy);
    proc.SetAutoUndo(false);
    proc.WhiteBalance_AutoWhite();
  }
  mask.CopyBitmap(bitmap, &copy, 225, blmnormal, true, false);
}

void Tbitmapeditor::_ChangeTemperature(TBitmap* bitmap, TRect editRect, int32_t Temperature, int32_t TintAmt) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editRect, befAnyFormat, a)) return;
  TBitmap copy;
  BE_CopyBitmapRect(copy, *bitmap, editRect);
  {
    TPixoProc proc;
    proc.SetAttachedBitmap(&copy);
    proc.AdjustTemperature(Temperature);
    proc.AdjustTint(TintAmt);
  }
  BE_DrawBack(*bitmap, copy, a.x1, a.y1);
}

void Tbitmapeditor::_AutoDeepColors(TBitmap* /*bitmap*/, TRect /*editRect*/) {
  // Deliberately no effect: the saturation-masked blend of an unchanged copy that this stands
  // for leaves the picture as it is.
}

void Tbitmapeditor::_DetectRedEyeRectangle(TRect& RedeyeRect, const TBitmap* /*bitmap*/, TPoint /*clickpoint*/) const {
  RedeyeRect = Rect(0, 0, 0, 0);
}
