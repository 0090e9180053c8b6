/*
 * Adjusts gamma, brightness, contrast, colour balance and saturation inside a rectangle of a
 * bitmap. Adjustments that depend on one channel value at a time mostly build lookup tables and
 * pass them to a shared apply method, or look them up row by row. Those that mix channels open an
 * edit area first, which checks the bitmap and sets the bounds, and then run a function over its
 * rows. The vivacity option wraps such a run: it saves the old pixels before and blends them back
 * after.
 */
#include <cmath>

#include "BEEditRows.h"
#include "BEMask.h"
#include "imaging/core/LabTable.h"

void Tbitmapeditor::_ChangeGamma(TBitmap* bitmap, TRect EditRect, float oldgamma, float newgamma) {
  // Equal gammas would change nothing, so the table and the pass over the pixels are skipped.
  if (!bitmap || oldgamma == newgamma) return;
  TbeLUT lut;
  GetGammaLUT(lut, oldgamma, newgamma);
  _ApplyLUT1x1toGray(lut, bitmap, EditRect);
}

void Tbitmapeditor::_ChangeGammaInt(TBitmap* bitmap, TRect EditRect, int32_t amount) {
  // Amount 0 gives equal gammas and so no change, while 255 gives 2.05 against 1.05. Amounts below
  // about -267 would make the gamma zero or negative, which the floor of 0.001 prevents.
  _ChangeGamma(bitmap, EditRect, std::max(0.001f, amount / 255.0f + 1.05f), 1.05f);
}

// Builds one table per entry of the amounts, in hundredths added to the base: base 1 and amount 50
// give 1.5. The same floor as in _ChangeGammaInt keeps each gamma positive.
void Tbitmapeditor::_ChangeGammas(TBitmap* bitmap, TRect EditRect, float basegamma,
                                  const TbeBGRGrayintarray& gammaamount, bool blum) {
  if (!bitmap) return;
  TbeLUTarray t;
  for (size_t k = 0; k < 4; ++k)
    GetGammaLUT(t[k], std::max(0.001f, basegamma + gammaamount[k] / 100.0f), basegamma);
  _ApplyLUTs1x1toBGRGray(t, bitmap, EditRect, blum, false);
}

// Works like _ChangeGammas, but each table also takes in that channel's shadow and highlight
// amounts, so gamma and levels are applied in a single lookup.
void Tbitmapeditor::_ChangeGamma_Levels_Channels(TBitmap* bitmap, TRect EditRect, float basegamma,
                                                 const TbeBGRGrayintarray& gammaamount,
                                                 const TbeBGRGrayintarray& shadowsamount,
                                                 const TbeBGRGrayintarray& hilightsamount, bool blum) {
  if (!bitmap) return;
  TbeLUTarray t;
  for (size_t k = 0; k < 4; ++k)
    GetGammaLevels_LUT(t[k], std::max(0.001f, basegamma + gammaamount[k] / 100.0f), basegamma, shadowsamount[k],
                       hilightsamount[k]);
  _ApplyLUTs1x1toBGRGray(t, bitmap, EditRect, blum, false);
}

void Tbitmapeditor::_ChangeBrightness(TBitmap* bitmap, TRect EditRect, int32_t amount, Tbebrightmode brightnessmode) {
  if (!bitmap || amount == 0) return;
  TbeLUT lut;
  GetBrightnessLUT(lut, amount, brightnessmode);
  _ApplyLUT1x1toGray(lut, bitmap, EditRect);
}

void Tbitmapeditor::_ChangeBrightness_NoClipping(TBitmap* bitmap, TRect EditRect, int32_t amount,
                                                 Tbebrightmode /*brightnessmode*/) {
  if (!bitmap) return;
  // Black and white are pinned and only the point at 64 moves, by a fifth of the amount: 100 lifts
  // it to 84. The tones between follow the curve, which is why the ends do not shift.
  const TRGBCurves_DoublePointsarray master{{0, 0}, {64, 64 + amount / 5.0}, {255, 255}};
  _ApplyCurvesbyPoints(bitmap, EditRect, {}, {}, {}, master, false);
}

void Tbitmapeditor::_ChangeContrast(TBitmap* bitmap, TRect EditRect, int32_t midvalue, int32_t amount) {
  if (!bitmap || amount == 0) return;
  TbeLUT lut;
  // The table builder takes the amount before the middle value, the reverse of this method's own
  // order.
  GetContrastLUT(lut, amount, midvalue);
  _ApplyLUT1x1toGray(lut, bitmap, EditRect);
}

void Tbitmapeditor::_ChangeChannelsIntensities(TBitmap* bitmap, TRect EditRect, const TbeBGRGrayintarray& BGRAamount,
                                               Tbebrightmode brightnessmode) {
  // All four amounts count here, including the last, because the loop below may reach a fourth
  // channel.
  if (BGRAamount == TbeBGRGrayintarray{0, 0, 0, 0}) return;
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TbeLUTarray t;
  // Channels with amount 0 still need an identity table, since the pixel loop looks every channel
  // up.
  for (size_t k = 0; k < 4; ++k)
    if (BGRAamount[k] != 0) GetBrightnessLUT(t[k], BGRAamount[k], brightnessmode);
    else GenerateNoChangeLUT(t[k]);
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp)
      for (int32_t c = 0; c <= a.lastChannel; ++c) p[c] = t[static_cast<size_t>(c)][p[c]];
  });
}

void Tbitmapeditor::_RGBChannels(TBitmap* bitmap, TRect EditRect, const TbeBGRGrayintarray& BGRAamount,
                                 bool preservelum) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  // Restoring luminance is limited to formats with index 2 or more; for the others the request is
  // ignored.
  const bool restore = preservelum && a.index >= 2;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      const TbeBGRAbytearray old = BE_ReadPixel(p, a.bpp);
      TbeBGRAbytearray n = old;
      for (int32_t c = 0; c <= a.lastChannel; ++c)
        n[static_cast<size_t>(c)] = IntToByte(p[c] + BGRAamount[static_cast<size_t>(c)]);
      // Needs the pixel as it was, so the new values are collected in n and written back only
      // after this step.
      if (restore) n = BE_LuminanceRestore(old, n);
      for (int32_t c = 0; c <= a.lastChannel; ++c) p[c] = n[static_cast<size_t>(c)];
    }
  });
}

// Changes a channel indirectly: half of the averaged shift is taken with opposite sign and added
// to the two other channels. The amounts for blue, green and red therefore act through their
// complements.
void Tbitmapeditor::_RGBColorBalance(TBitmap* bitmap, TRect EditRect, const TbeBGRGrayintarray& BGRAamount,
                                     Tbebrightmode brightnessmode) {
  if (BGRAamount[0] == 0 && BGRAamount[1] == 0 && BGRAamount[2] == 0) return;
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  TbeLUTarray t;
  // Tables for zero amounts are left unfilled; the pixel loop tests the amount again before it
  // reads one.
  for (size_t k = 0; k < 3; ++k)
    if (BGRAamount[k] != 0) GetBrightnessLUT(t[k], BGRAamount[k], brightnessmode);
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      const TbeBGRAbytearray old{p[0], p[1], p[2], 0};
      std::array<int32_t, 3> d{};
      for (size_t k = 0; k < 3; ++k) {
        const int32_t v = old[k];
        // Blue 100 with a table value of 140 averages to 120, so d is -10 and green and red each
        // lose 10. The division truncates: a table value of 102 gives 101 and then 0.
        const int32_t n = BGRAamount[k] != 0 ? (v + t[k][old[k]]) >> 1 : v;
        d[k] = (v - n) / 2;
      }
      // The three shifts were all computed from the old pixel, so no channel's shift depends on
      // another's result.
      TbeBGRAbytearray n = old;
      n[1] = IntToByte(n[1] + d[0]);
      n[2] = IntToByte(n[2] + d[0]);
      n[0] = IntToByte(n[0] + d[1]);
      n[2] = IntToByte(n[2] + d[1]);
      n[0] = IntToByte(n[0] + d[2]);
      n[1] = IntToByte(n[1] + d[2]);
      if (brightnessmode == bmAll) n = BE_LuminanceRestore(old, n);
      p[0] = n[0];
      p[1] = n[1];
      p[2] = n[2];
    }
  });
}

// Folds all tonal ranges into one table per channel. Shadow and highlight amounts work only by
// lowering the two other channels, while midtone and overall amounts also raise the channel
// itself.
void Tbitmapeditor::_NewRGBColorBalance(TBitmap* bitmap, TRect EditRect, const TbeBGRGrayintarray& BGRAamounts,
                                        const TbeBGRGrayintarray& BGRAamountm, const TbeBGRGrayintarray& BGRAamounth,
                                        const TbeBGRGrayintarray& BGRAamounta) {
  if (!bitmap) return;
  // c the channel, o1 and o2 the two others (indexes B 0, G 1, R 2).
  auto tone = [&](size_t c, size_t o1, size_t o2) {
    // Captured by value because c, o1 and o2 are parameters of the outer lambda and are gone once
    // it has returned this function.
    return [=, S = BGRAamounts, M = BGRAamountm, H = BGRAamounth, A = BGRAamounta](float x) {
      x = BE_GammaShiftValue(static_cast<float>(M[c]), x);
      x = BE_GammaShiftValue(static_cast<float>(-M[o1]), x);
      x = BE_GammaShiftValue(static_cast<float>(-M[o2]), x);
      // For blue, a green amount of 10 and a red amount of 5 give a shadow shift of -15. Every
      // step works on the previous one's output, so their order affects the result.
      x = BE_BrightnessValue(bmShadows, x, static_cast<float>(-S[o1] - S[o2]));
      x = BE_BrightnessValue(bmHilights, x, static_cast<float>(-H[o1] - H[o2]));
      x = BE_BrightnessValue(bmAll, x, static_cast<float>(A[c]));
      x = BE_BrightnessValue(bmAll, x, static_cast<float>(-A[o1]));
      return BE_BrightnessValue(bmAll, x, static_cast<float>(-A[o2]));
    };
  };
  TbeLUTarray t;
  GetLUTfromFunction(t[0], tone(0, 1, 2));  // blue with green and red
  GetLUTfromFunction(t[1], tone(1, 2, 0));  // green with red and blue
  GetLUTfromFunction(t[2], tone(2, 1, 0));  // red with green and blue
  // The fourth table must be filled too, as the whole set is handed over.
  GenerateNoChangeLUT(t[3]);
  _ApplyLUTs1x1toBGRGray(t, bitmap, EditRect, false, false);
}

void Tbitmapeditor::_ChangeSaturation(TBitmap* bitmap, TRect EditRect, int32_t amount) {
  if (amount == 0) return;
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  // The table is indexed up to 255 * 256 + 255 = 65535, too large to put comfortably on a worker's
  // or caller's stack.
  auto lut = std::make_unique<TbeLUT2x2>();
  GetSaturationLUT(*lut, amount);
  const int32_t n = a.lastChannel + 1;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      int32_t sum = 0;
      for (int32_t c = 0; c < n; ++c) sum += p[c];
      // The mean is taken before any channel is overwritten, so all channels are moved relative to
      // the same value.
      const int32_t m = sum / n;
      for (int32_t c = 0; c < n; ++c) p[c] = (*lut)[static_cast<size_t>(p[c] * 256 + m)];
    }
  });
}

namespace {
// Vivacity: the old pixels return through a mask of their own saturation, so the more saturated a
// pixel already was the less it changes, and dull colours gain most.
struct TVivacity {
  explicit TVivacity(bool on) : On(on) {}
  bool On;
  TBitmap Saved;
  TBEMask Mask;
  // Must run before the pixels change, since both the mask and the saved copy have to show the old
  // picture.
  void Begin(const TbeEditArea& a) {
    if (!On) return;
    TBitmap rect;
    BE_CopyBitmapRect(rect, *a.bmp, Rect(a.x1, a.y1, a.x2, a.y2));
    Mask.GetFromBMPSaturation(&rect, false, eqm_None);
    // The mask covers just the cut-out rectangle, so its origin is set to the rectangle's corner.
    Mask.SetX1(a.x1);
    Mask.SetY1(a.y1);
    Saved.Assign(*a.bmp);
  }
  // Must follow the row pass; it lays the saved pixels over the result with the mask deciding how
  // much returns.
  void End(const TbeEditArea& a) {
    if (On) Mask.CopyBitmap(a.bmp, &Saved, 255, blmnormal, false, false);
  }
};
}  // namespace

void Tbitmapeditor::_ChangeSaturation_RGB(TBitmap* bitmap, TRect EditRect, const TbeBGRGrayintarray& Amounts,
                                          bool bVivacity) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TVivacity vivacity(bVivacity);
  // Comes after BE_BeginEdit because it reads the bitmap and bounds from the edit area.
  vivacity.Begin(a);
  const int32_t n = a.lastChannel + 1;
  BE_RunRows(
      *this, a, true,
      [&](int32_t, uint8_t* row) {
        uint8_t* p = row + a.x1 * a.bpp;
        for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
          int32_t sum = 0;
          for (int32_t c = 0; c < n; ++c) sum += p[c];
          const int32_t m = sum / n;
          // Moves each channel away from or towards the mean by its own percentage: value 150,
          // mean 100 and amount 50 give 175, and -100 gives the mean itself.
          for (int32_t c = 0; c < n; ++c)
            p[c] = IntToByte((p[c] - m) * Amounts[static_cast<size_t>(c)] / 100 + p[c]);
        }
      },
      false);
  vivacity.End(a);
}

void Tbitmapeditor::_ChangeSaturation_LAB(TBitmap* bitmap, TRect EditRect, int32_t Amount_A, int32_t Amount_B,
                                          bool bVivacity) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  TVivacity vivacity(bVivacity);
  vivacity.Begin(a);
  // Both amounts are limited to -99 to 99 before they reach the saturation function.
  const auto amtA = static_cast<float>(std::clamp(Amount_A, -99, 99));
  const auto amtB = static_cast<float>(std::clamp(Amount_B, -99, 99));
  BE_RunRows(
      *this, a, true,
      [&](int32_t, uint8_t* row) {
        uint8_t* p = row + a.x1 * a.bpp;
        for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
          // The bytes are stored blue first, while the conversion takes red first with values from
          // 0 to 1, so the order is reversed here and again on writing.
          TSingleTriple rgb{p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f}, lab{};
          RGBToLab(rgb, lab);
          // Only the two colour axes are changed; lab[0], the lightness, goes back as it came.
          lab[1] = BE_LabSaturationValue(amtA, lab[1]);
          lab[2] = BE_LabSaturationValue(amtB, lab[2]);
          LabToRGB(lab, rgb);
          p[2] = IntToByte(static_cast<int32_t>(std::nearbyint(rgb[0] * 255)));
          p[1] = IntToByte(static_cast<int32_t>(std::nearbyint(rgb[1] * 255)));
          p[0] = IntToByte(static_cast<int32_t>(std::nearbyint(rgb[2] * 255)));
        }
      },
      false);
  vivacity.End(a);
}
