// Edge finders, threshold tables, high pass and morphology of the editor. Most work on a copy of
// the clipped rectangle and draw the copy back at the rectangle's corner.
#include <cmath>
#include <cstring>

#include "BEEditRows.h"
#include "imaging/core/GaussianBlur.h"
#include "imaging/processing/PixoProc.h"

void BE_DrawBack(TBitmap& picture, TBitmap& copy, int32_t x, int32_t y) {
  if (copy.Empty() || picture.Empty()) return;
  if (copy.PixelFormat() != picture.PixelFormat()) copy.SetPixelFormat(picture.PixelFormat());
  uint8_t index;
  BE_PixelFormatToIndex(index, picture);
  if (index > 3) return;
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, index, false);
  const int32_t x0 = std::max(0, x), y0 = std::max(0, y);
  const int32_t x1 = std::min(picture.Width(), x + copy.Width()), y1 = std::min(picture.Height(), y + copy.Height());
  for (int32_t yy = y0; yy < y1; ++yy) {
    const auto* s = static_cast<const uint8_t*>(copy.ScanLine(yy - y)) + (x0 - x) * bpp;
    auto* d = static_cast<uint8_t*>(picture.ScanLine(yy)) + x0 * bpp;
    if (bpp == last + 1) {
      std::memcpy(d, s, static_cast<size_t>(x1 - x0) * bpp);
    } else {
      for (int32_t xx = x0; xx < x1; ++xx, s += bpp, d += bpp)
        for (int32_t c = 0; c <= last; ++c) d[c] = s[c];
    }
  }
  picture.Changed();
}

namespace {

TRect WholeOf(const TBitmap& b) { return Rect(0, 0, b.Width() - 1, b.Height() - 1); }

uint8_t ThresholdByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void CutTable(TbeLUT& T, uint8_t VMin, uint8_t VMax) {
  for (int32_t i = 0; i < 256; ++i) T[static_cast<size_t>(i)] = static_cast<uint8_t>(i <= VMin ? 0 : i >= VMax ? 255 : i);
}

}  // namespace

void Tbitmapeditor::_Equalize_Auto(TBitmap* bitmap) {
  TbeEditArea a;
  if (!bitmap || !BE_BeginEdit(bitmap, Rect(0, 0, bitmap->Width() - 1, bitmap->Height() - 1), befAnyFormat, a))
    return;
  if (a.index == 1) return;
  TBitmap work;
  work.Assign(*bitmap);
  if (work.PixelFormat() != pf24bit) work.SetPixelFormat(pf24bit);
  {
    TPixoProc proc;
    proc.SetAttachedBitmap(&work);
    proc.HistAutoEqualize();
  }
  if (work.PixelFormat() != pf24bit) work.SetPixelFormat(pf24bit);
  BE_DrawBack(*bitmap, work, 0, 0);
}

void Tbitmapeditor::_HighPass_Filter(TBitmap* bitmap, TRect EditRect, double Radius) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  _GaussianBlur(&c, WholeOf(c), Radius);
  _Negative(&c, WholeOf(c));
  _Blend(&c, bitmap, TPoint{a.x1, a.y1}, EditRect, 127, blmnormal, 127);
}

void Tbitmapeditor::_MorphFilter(TBitmap* bitmap, TRect EditRect, TBEMorphFilter morphFilter, uint32_t windowSize) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  {
    TPixoProc proc;
    proc.SetAttachedBitmap(&c);
    const int32_t w = static_cast<int32_t>(std::min<uint32_t>(windowSize, 1000));
    switch (morphFilter) {
      case mf_Open: proc.Opening(w); break;
      case mf_Close: proc.Closing(w); break;
      case mf_Min: proc.Minimum(w); break;
      case mf_Max: proc.Maximum(w); break;
    }
  }
  BE_DrawBack(*bitmap, c, a.x1, a.y1);
}

void Tbitmapeditor::_ExpandEdges(TBitmap* bitmap, int32_t Size, int32_t ThresholdValue, bool bSmooth) {
  TbeEditArea a;
  if (!bitmap || !BE_BeginEdit(bitmap, Rect(0, 0, bitmap->Width() - 1, bitmap->Height() - 1), befAnyFormat, a))
    return;
  // A threshold outside a byte would wrap round to the other end of the scale.
  const uint8_t t = ThresholdByte(ThresholdValue);
  TBitmap c;
  c.Assign(*bitmap);
  GaussianBlurBitmap(c, Size);
  _Equalize_Auto(&c);
  if (bSmooth) {
    // Soft, wider lines: dark noise cut away, then the remaining edges sharpened up.
    _CutBelowThreshold(&c, WholeOf(c), t, false);
    _UnsharpMask(&c, WholeOf(c), Size, 3.0f, blmnormal, 40, -50, 0, 80);
  } else {
    _CutBelowMin_AboveMax_Threshold(&c, WholeOf(c), t, t, false);
  }
  bitmap->Assign(c);
}

void Tbitmapeditor::_FindEdgesFilter1(TBitmap* bitmap, TRect EditRect, double UsmRadius, int32_t detailLevel,
                                      bool bInvert) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  _MedianFilter(&c, WholeOf(c), static_cast<uint32_t>(std::max(0.0, std::nearbyint(UsmRadius / 4 + 1))), 1.0);
  // In the Difference mode the sharpening leaves only the detail.
  _UnsharpMask(&c, WholeOf(c), UsmRadius + 1, 2.0f, blmdifference, 50, 0, 0, 50);
  _grayscale(&c, WholeOf(c));
  _Equalize_Auto(&c);
  // The threshold wraps as a byte here: detail level 40 gives 206.
  const int32_t t = 150 - 5 * detailLevel;
  if (UsmRadius > 1) _ExpandEdges(&c, static_cast<int32_t>(std::nearbyint(UsmRadius)), t, true);
  else _CutBelowThreshold(&c, WholeOf(c), static_cast<uint8_t>(t & 0xFF), bInvert);
  BE_DrawBack(*bitmap, c, a.x1, a.y1);
}

void Tbitmapeditor::_FindEdgesFilter2(TBitmap* bitmap, TRect EditRect, double UsmRadius, int32_t detailLevel,
                                      bool bInvert) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  _MedianFilter(&c, WholeOf(c), static_cast<uint32_t>(std::max(0.0, std::nearbyint(UsmRadius / 4 + 1))), 1.0);
  {
    TPixoProc proc;
    proc.SetAttachedBitmap(&c);
    proc.EdgeDetect_ShenCastan(detailLevel / 100.0 + 0.89, 0.9, 7, 0, true);
  }
  c.SetPixelFormat(pf24bit);
  if (!bInvert) _Negative(&c, WholeOf(c));
  if (UsmRadius > 1)
    _ExpandEdges(&c, static_cast<int32_t>(std::nearbyint(UsmRadius)), 150 - 5 * detailLevel, true);
  BE_DrawBack(*bitmap, c, a.x1, a.y1);
}

void Tbitmapeditor::_FindEdgesFilter_Sobel(TBitmap* bitmap, TRect EditRect, double UsmRadius, bool bInvert) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  {
    // On a platform bitmap the edge magnitude comes back as 24-bit grey.
    TPixoProc proc;
    proc.SetAttachedBitmap(&c);
    proc.EdgeDetect_Sobel();
  }
  c.SetPixelFormat(pf24bit);
  _Equalize_Auto(&c);
  if (UsmRadius > 1) _ExpandEdges(&c, static_cast<int32_t>(std::nearbyint(UsmRadius)), 100, true);
  if (bInvert) _Negative(&c, WholeOf(c));
  BE_DrawBack(*bitmap, c, a.x1, a.y1);
}

void Tbitmapeditor::_FindEdgesFilter_gblurdiff(TBitmap* bitmap, TRect EditRect, double Radius, bool bInvert) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  _GaussianBlur(&c, WholeOf(c), Radius);
  _Blend(&c, bitmap, TPoint{a.x1, a.y1}, EditRect, 255, blmdifference, 127);
  if (bInvert) _Negative(bitmap, EditRect);
}

void Tbitmapeditor::FindEdges_CannyEdges(TBitmap* bitmap, TRect EditRect, double USMRadius, double Sigma,
                                         double LowValue, double HighValue) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  if (a.index == 1) throw EAssertionFailed("Canny edges need an 8-bit bitmap");
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  if (a.index >= 2) BE_BitmapToMixedLum8(c);
  _ImgSrc_CannyEdges8Bits(&c, WholeOf(c), Sigma, LowValue, HighValue);
  c.SetPixelFormat(pf24bit);
  _Negative(&c, WholeOf(c));
  if (USMRadius > 1) _ExpandEdges(&c, static_cast<int32_t>(std::nearbyint(USMRadius)), 150, true);
  BE_DrawBack(*bitmap, c, a.x1, a.y1);
}

void Tbitmapeditor::_ApplyThresholdLut_ToGray(TBitmap* bitmap, TRect EditRect, const TbeLUT& LUT, bool /*bInvert*/) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  if (a.index == 1) return;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      const uint8_t v = LUT[a.index == 0 ? p[0] : BE_WeightedGray(p)];
      for (int32_t c = 0; c <= a.lastChannel; ++c) p[c] = v;
    }
  });
}

void Tbitmapeditor::_ApplyThresholdLut_ToRGB(TBitmap* bitmap, TRect EditRect, const TbeLUT& LUT, bool /*bInvert*/) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp)
      for (int32_t c = 0; c <= a.lastChannel; ++c) p[c] = LUT[p[c]];
  });
}

void Tbitmapeditor::_CutBelowMin_AboveMax_Threshold(TBitmap* bitmap, TRect EditRect, uint8_t VMin, uint8_t VMax,
                                                    bool bInvert) {
  TbeLUT T;
  CutTable(T, VMin, VMax);
  _ApplyThresholdLut_ToGray(bitmap, EditRect, T, bInvert);
}

void Tbitmapeditor::_CutBelowThreshold(TBitmap* bitmap, TRect EditRect, uint8_t V, bool bInvert) {
  TbeLUT T;
  for (int32_t i = 0; i < 256; ++i) T[static_cast<size_t>(i)] = static_cast<uint8_t>(i <= V ? 0 : i);
  _ApplyThresholdLut_ToGray(bitmap, EditRect, T, bInvert);
}

void Tbitmapeditor::_CutThresholdFilter(TBitmap* bitmap, TRect EditRect, uint8_t VMin, uint8_t VMax) {
  TbeLUT T;
  CutTable(T, VMin, VMax);
  _ApplyThresholdLut_ToRGB(bitmap, EditRect, T, false);
}
