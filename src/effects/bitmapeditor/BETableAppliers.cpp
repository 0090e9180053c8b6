/*
 * Sends pixels through lookup tables, per channel, by hue or by luminance. The curve, function and
 * coefficient methods build tables first: four of them, ordered blue, green, red and master, go to
 * _ApplyLUTs1x1toBGRGray, while a lone master function goes through _ApplyLUT1x1toMaster_Default.
 * The methods that touch pixels start with BE_BeginEdit, which clips the rectangle and can refuse
 * the bitmap, and then hand a row function to BE_RunRows. Rows read a local copy of the tables and
 * write in place, so whatever needs the old pixel has to read it first.
 */
#include <cmath>

#include "BEEditRows.h"
#include "imaging/core/ColorSpaces.h"

namespace {

// The luminance remap: the pixel's channels scaled so that its mixed luminance becomes LUT[l].
inline void LumRemap(uint8_t& B, uint8_t& G, uint8_t& R, const TbeLUT& LUT) {
  const uint8_t l = RGBToMixedLum(R, G, B);
  // Scaling by a ratio keeps the proportions of the channels: if l is 100 and LUT[l] is 150, a
  // channel of 80 comes to 120.
  ScaleRGBByRatio(R, G, B, LUT[l], l);
}

}  // namespace

void Tbitmapeditor::_ApplyLUT1x1toGray(const TbeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  const TbeLUT lut = LUT1x1;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    // True when a pixel has no byte beyond its channels, so the span is one run of bytes to look
    // up. x2 is inclusive: x1 = 2 and x2 = 4 at 3 bytes per pixel cover bytes 6 to 14. Otherwise
    // the first three bytes are mapped and the rest stays.
    if (a.bpp == a.lastChannel + 1) {
      for (uint8_t* e = row + (a.x2 + 1) * a.bpp; p < e; ++p) *p = lut[*p];
      return;
    }
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      p[0] = lut[p[0]];
      p[1] = lut[p[1]];
      p[2] = lut[p[2]];
    }
  });
}

// Replaces the hue and keeps lightness and saturation, so grey pixels, with a saturation of 0,
// stay grey.
void Tbitmapeditor::_ApplyLUT1x1toHue(const TbeHueRangeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  const TbeHueRangeLUT lut = LUT1x1;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      float h, l, s, r, g, b;
      RGBToHSLf(h, l, s, p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f);
      const auto hi = static_cast<size_t>(std::clamp(static_cast<int32_t>(std::nearbyint(h)), 0, 360));
      HSLToRGBf(r, g, b, static_cast<float>(lut[hi]), l, s);
      p[0] = IntToByte(static_cast<int32_t>(std::nearbyint(b * 255)));
      p[1] = IntToByte(static_cast<int32_t>(std::nearbyint(g * 255)));
      p[2] = IntToByte(static_cast<int32_t>(std::nearbyint(r * 255)));
    }
  });
}

// 32-bit layers are treated like 24-bit pictures (their fourth byte stays), so luminance work on
// a layer does not end as a silent no-op.
void Tbitmapeditor::_ApplyLUT1x1toLum(const TbeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  const TbeLUT lut = LUT1x1;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) LumRemap(p[0], p[1], p[2], lut);
  });
}

// Mixes two results by percentage: the table applied to each channel, and the pixel scaled to its
// remapped luminance. A mixedAmt of 0 gives the first, 100 the second; at 50, values of 121 and
// 140 give 130, as the integer division cuts the half. The fourth byte comes back as 0, so callers
// write back three bytes.
TbeBGRAbytearray Tbitmapeditor::GetMixedGrayLum_NewValue(const TbeBGRAbytearray& BGRA, const TbeLUT& LUT1x1,
                                                         int32_t mixedAmt, int32_t /*readby*/) const {
  TbeBGRAbytearray lum = BGRA;
  LumRemap(lum[0], lum[1], lum[2], LUT1x1);
  TbeBGRAbytearray r{0, 0, 0, 0};
  for (size_t c = 0; c < 3; ++c)
    r[c] = IntToByte((LUT1x1[BGRA[c]] * (100 - mixedAmt) + mixedAmt * lum[c]) / 100);
  return r;
}

void Tbitmapeditor::_ApplyLUT1x1toMixedGrayLum(const TbeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect,
                                               int32_t MixedAmt) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  const TbeLUT lut = LUT1x1;
  // GetMixedGrayLum_NewValue pixel by pixel, with its luminance remap from a table: a channel v
  // of a pixel of mixed luminance l becomes scaled[l][v], made by the same scaling.
  std::vector<uint8_t> scaled(65536);
  for (int32_t l = 0; l < 256; ++l)
    for (int32_t v = 0; v < 256; ++v) {
      // A grey pixel of value v stands for any channel of value v. This holds as long as
      // ScaleRGBByRatio treats the channels alike and independently; otherwise the table would no
      // longer match GetMixedGrayLum_NewValue.
      uint8_t R = static_cast<uint8_t>(v), G = R, B = R;
      ScaleRGBByRatio(R, G, B, lut[static_cast<size_t>(l)], l);
      scaled[static_cast<size_t>(l * 256 + v)] = R;
    }
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      // The luminance has to be taken before the loop below, which overwrites the pixel channel by
      // channel.
      const uint8_t* s = &scaled[static_cast<size_t>(RGBToMixedLum(p[2], p[1], p[0])) * 256];
      for (int32_t c = 0; c < 3; ++c)
        p[c] = IntToByte((lut[p[c]] * (100 - MixedAmt) + MixedAmt * s[p[c]]) / 100);
    }
  });
}

// MixedAmt counts for csMixed alone; the other two spaces ignore it.
void Tbitmapeditor::_ApplyLUT1x1toMaster(const TbeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect, TbeRGBSpace CSpace,
                                         int32_t MixedAmt) {
  switch (CSpace) {
    case csRGB: _ApplyLUT1x1toGray(LUT1x1, bitmap, EditRect); break;
    case csLum: _ApplyLUT1x1toLum(LUT1x1, bitmap, EditRect); break;
    case csMixed: _ApplyLUT1x1toMixedGrayLum(LUT1x1, bitmap, EditRect, MixedAmt); break;
  }
}

// With bLum the result is half per-channel and half luminance; without it the table goes straight
// to the channels.
void Tbitmapeditor::_ApplyLUT1x1toMaster_Default(const TbeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect, bool bLum) {
  if (bLum) _ApplyLUT1x1toMaster(LUT1x1, bitmap, EditRect, csMixed, 50);
  else _ApplyLUT1x1toMaster(LUT1x1, bitmap, EditRect, csRGB, 0);
}

void Tbitmapeditor::_ApplyLUTs1x1toBGRGray(const TbeLUTarray& BGRGrayLUTs, TBitmap* bitmap, TRect EditRect, bool bLum,
                                           bool bPreserveLum) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  const TbeLUTarray T = BGRGrayLUTs;
  const TbeLUT& TM = T[3];
  // Without the luminance mix the master table composes with each channel's table.
  TbeLUTarray composed;
  // The channel's table comes first, then the master: if T[k][100] is 120 and TM[120] is 140, the
  // entry for 100 is 140. Swapping the order would in general give other values.
  for (size_t k = 0; k < 3; ++k)
    for (size_t i = 0; i < 256; ++i) composed[k][i] = TM[T[k][i]];
  // 8- and 16-bit pixels lack the three channels that the luminance steps need: their bytes get
  // the per-channel tables alone when bLum, the composed ones otherwise.
  const bool colour = a.index >= 2;
  const bool lum = bLum && colour;
  const bool preserve = bPreserveLum && colour;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    if (!colour) {
      const TbeLUTarray& t = bLum ? T : composed;
      for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp)
        for (int32_t c = 0; c <= a.lastChannel; ++c) p[c] = t[static_cast<size_t>(c)][p[c]];
      return;
    }
    if (!lum && !preserve) {
      for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
        p[0] = composed[0][p[0]];
        p[1] = composed[1][p[1]];
        p[2] = composed[2][p[2]];
      }
      return;
    }
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      const TbeBGRAbytearray old{p[0], p[1], p[2], 0};
      TbeBGRAbytearray n;
      // The master is mixed in at 50 percent after the channel tables, so its luminance is that of
      // the pixel they produced.
      if (lum) n = GetMixedGrayLum_NewValue({T[0][p[0]], T[1][p[1]], T[2][p[2]], 0}, TM, 50, a.bpp);
      else n = {composed[0][p[0]], composed[1][p[1]], composed[2][p[2]], 0};
      if (preserve) n = BE_LuminanceRestore(old, n);
      p[0] = n[0];
      p[1] = n[1];
      p[2] = n[2];
    }
  });
}

void Tbitmapeditor::_ApplyCurvesbyPoints(TBitmap* bitmap, TRect editrect, const TRGBCurves_DoublePointsarray& Rpoints,
                                         const TRGBCurves_DoublePointsarray& GPoints,
                                         const TRGBCurves_DoublePointsarray& BPoints,
                                         const TRGBCurves_DoublePointsarray& RGBPoints, bool bLum,
                                         std::string_view Algorithm) {
  TbeLUTarray t;
  // The parameters run red, green, blue, but the tables run blue, green, red, master; without this
  // reordering the red and blue curves would change places.
  const std::array<const TRGBCurves_DoublePointsarray*, 4> pts{&BPoints, &GPoints, &Rpoints, &RGBPoints};
  for (size_t k = 0; k < 4; ++k) {
    // Fewer than two points do not make a curve, so the channel gets a table that changes nothing.
    if (pts[k]->size() < 2) GenerateNoChangeLUT(t[k]);
    else GetLUTfromCurvePoints(t[k], *pts[k], Algorithm);
  }
  _ApplyLUTs1x1toBGRGray(t, bitmap, editrect, bLum, false);
}

void Tbitmapeditor::_ApplyCurvesbyFunction(TBitmap* bitmap, TRect editrect, const TbeLUTObjFunction& RFunction,
                                           const TbeLUTObjFunction& GFunction, const TbeLUTObjFunction& BFunction,
                                           const TbeLUTObjFunction& RGBFunction, bool bLum) {
  // A master function alone needs one table, so the channel tables are skipped.
  if (RGBFunction && !RFunction && !GFunction && !BFunction) {
    TbeLUT m;
    GetLUTfromFunction(m, RGBFunction);
    _ApplyLUT1x1toMaster_Default(m, bitmap, editrect, bLum);
    return;
  }
  TbeLUTarray t;
  const std::array<const TbeLUTObjFunction*, 4> f{&BFunction, &GFunction, &RFunction, &RGBFunction};
  for (size_t k = 0; k < 4; ++k) {
    if (*f[k]) GetLUTfromFunction(t[k], *f[k]);
    else GenerateNoChangeLUT(t[k]);
  }
  _ApplyLUTs1x1toBGRGray(t, bitmap, editrect, bLum, false);
}

void Tbitmapeditor::_ApplyCurvesbyFunction(TBitmap* bitmap, TRect editrect, TbeLUTFunction RFunction,
                                           TbeLUTFunction GFunction, TbeLUTFunction BFunction,
                                           TbeLUTFunction RGBFunction, bool bLum) {
  _ApplyCurvesbyFunction(bitmap, editrect, BE_LUTFunctionAdapter(RFunction), BE_LUTFunctionAdapter(GFunction),
                         BE_LUTFunctionAdapter(BFunction), BE_LUTFunctionAdapter(RGBFunction), bLum);
}

// Reads factors for blue, green and red from coefs, not its fourth entry, and leaves the master
// table neutral.
void Tbitmapeditor::_ApplyCoefs(TBitmap* bitmap, TRect editrect, const TbeBGRADoublearray& coefs, bool bPReserveLum) {
  TbeLUTarray t;
  for (size_t k = 0; k < 3; ++k) GetLutfromCoef(t[k], coefs[k]);
  GenerateNoChangeLUT(t[3]);
  _ApplyLUTs1x1toBGRGray(t, bitmap, editrect, false, bPReserveLum);
}
