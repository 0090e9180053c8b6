// Edge finders, threshold tables, high pass and morphology of the editor. Most work on a copy of
// the clipped rectangle and draw the copy back at the rectangle's corner.
#include <cmath>
#include <cstring>

#include "BEEditRows.h"
#include "effects/filters/MedianFilter.h"
#include "imaging/core/GaussianBlur.h"
#include "imaging/processing/PixoProc.h"

// Writes copy into picture with its corner at x, y, cutting off what lies outside. The copy may be
// converted to the picture's format on the way, so callers must not count on its old format
// afterwards.
void BE_DrawBack(TBitmap& picture, TBitmap& copy, int32_t x, int32_t y) {
  if (copy.Empty() || picture.Empty()) return;
  if (copy.PixelFormat() != picture.PixelFormat()) copy.SetPixelFormat(picture.PixelFormat());
  uint8_t index;
  BE_PixelFormatToIndex(index, picture);
  if (index > 3) return;
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, index, false);
  // The ends x1 and y1 are exclusive. A copy 50 wide at x = -10 on a wide picture gives x0 = 0 and
  // x1 = 40, and reading starts at its pixel 10.
  const int32_t x0 = std::max(0, x), y0 = std::max(0, y);
  const int32_t x1 = std::min(picture.Width(), x + copy.Width()), y1 = std::min(picture.Height(), y + copy.Height());
  for (int32_t yy = y0; yy < y1; ++yy) {
    const auto* s = static_cast<const uint8_t*>(copy.ScanLine(yy - y)) + (x0 - x) * bpp;
    auto* d = static_cast<uint8_t*>(picture.ScanLine(yy)) + x0 * bpp;
    // Whole rows are copied when all bytes of a pixel are channels; otherwise the channels go one
    // by one and the extra byte of the picture is kept.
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

// Clamps instead of wrapping: -50 gives 0 and 300 gives 255.
uint8_t ThresholdByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Both limits belong to the cut parts: with 50 and 200, 50 gives 0, 51 stays 51 and 200 gives 255.
// The lower limit is tested first, so equal limits t, t give a pure two-level table with t itself
// black.
void CutTable(TbeLUT& T, uint8_t VMin, uint8_t VMax) {
  for (int32_t i = 0; i < 256; ++i) T[static_cast<size_t>(i)] = static_cast<uint8_t>(i <= VMin ? 0 : i >= VMax ? 255 : i);
}

// What _MedianFilter does to the whole of a private copy, without the bridge's copies: the median
// goes into a new buffer that then takes the copy's place. The filter's channels are the bridge's
// (B, G, R; the fourth byte of 32-bit pixels is kept, as the bridge keeps it).
void MedianOfCopy(Tbitmapeditor& ed, TBitmap& c, uint32_t size) {
  // The start value 4 is outside the accepted formats, so an empty copy takes the _MedianFilter
  // path below.
  uint8_t index = 4;
  if (c.Width() >= 1 && c.Height() >= 1) BE_PixelFormatToIndex(index, c);
  if (!ed.AttachedImgSource() || (index != 0 && index != 2 && index != 3)) {
    ed._MedianFilter(&c, WholeOf(c), size, 1.0);
    return;
  }
  const int32_t W = c.Width(), H = c.Height(), b = index == 0 ? 1 : index == 2 ? 3 : 4;
  TBitmap m;
  m.AllocateForOverwrite(W, H, c.PixelFormat());
  // Indexed pixels mean nothing without their palette, so it must go along with the new buffer.
  m.Palette() = c.Palette();
  const TFilterImage in{c.Bits(), W, H, b, c.RowBytes()}, out{m.Bits(), W, H, b, m.RowBytes()};
  FLT_MedianFilterImage(in, out, size, 1.0, index == 0 ? 1u : 7u);
  // After the swap c owns the filtered pixels, and m releases the old ones on return.
  c.SwapPixels(m);
  c.Changed();
}

// A 1-bit edge map as 24-bit pixels of its two palette colours (inverted unless bInvert), the rows
// over the cores: SetPixelFormat(pf24bit) and _Negative at once.
void EdgeMapTo24(TBitmap& c, bool bInvert) {
  // Anything but a 1-bit map with both palette colours takes the general way, in two separate
  // steps.
  if (c.PixelFormat() != pf1bit || c.Palette().size() < 2) {
    c.SetPixelFormat(pf24bit);
    if (!bInvert) {
      Tbitmapeditor ed;
      ed._Negative(&c, WholeOf(c));
    }
    return;
  }
  const int32_t W = c.Width(), H = c.Height();
  // The inversion is done once on the two colours, so the pixel loop only has to look them up.
  uint8_t colour[2][3];
  for (size_t i = 0; i < 2; ++i) {
    const TRGBQuad& q = c.Palette()[i];
    const uint8_t bgr[3] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
    for (int32_t k = 0; k < 3; ++k) colour[i][k] = bInvert ? bgr[k] : static_cast<uint8_t>(255 - bgr[k]);
  }
  TBitmap t;
  t.AllocateForOverwrite(W, H, pf24bit);
  // Rows can run in parallel because each one reads only c and writes only its own row of t.
  ParallelRows(H, 64, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      const auto* s = static_cast<const uint8_t*>(c.ScanLine(y));
      auto* d = static_cast<uint8_t*>(t.ScanLine(y));
      for (int32_t x = 0; x < W; ++x, d += 3) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        const uint8_t* v = colour[(s[x >> 3] >> (7 - (x & 7))) & 1];
        d[0] = v[0];
        d[1] = v[1];
        d[2] = v[2];
      }
    }
  });
  c.SwapPixels(t);
  c.Changed();
}

// _ExpandEdges on a private copy, in place.
void ExpandEdgesOfCopy(Tbitmapeditor& ed, TBitmap& c, int32_t Size, int32_t ThresholdValue, bool bSmooth) {
  // A threshold outside a byte would wrap round to the other end of the scale.
  const uint8_t t = ThresholdByte(ThresholdValue);
  // The order matters: the blur spreads the lines and weakens them, the equalisation stretches the
  // tones again, and only then does the threshold fit.
  GaussianBlurBitmap(c, Size);
  ed._Equalize_Auto(&c);
  if (bSmooth) {
    // Soft, wider lines: dark noise cut away, then the remaining edges sharpened up.
    ed._CutBelowThreshold(&c, WholeOf(c), t, false);
    ed._UnsharpMask(&c, WholeOf(c), Size, 3.0f, blmnormal, 40, -50, 0, 80);
  } else {
    // Equal limits leave only black and white: values up to t become 0, those above it 255.
    ed._CutBelowMin_AboveMax_Threshold(&c, WholeOf(c), t, t, false);
  }
}

}  // namespace

// Equalises the whole bitmap. A 24-bit one is treated directly, 1-bit ones are left as they are,
// and other formats go through a 24-bit copy.
void Tbitmapeditor::_Equalize_Auto(TBitmap* bitmap) {
  TbeEditArea a;
  if (!bitmap || !BE_BeginEdit(bitmap, Rect(0, 0, bitmap->Width() - 1, bitmap->Height() - 1), befAnyFormat, a))
    return;
  if (a.index == 1) return;
  if (bitmap->PixelFormat() == pf24bit) {
    // The equalisation builds its result aside and writes it at the end: no copy is needed.
    TPixoProc proc;
    proc.SetAttachedBitmap(bitmap);
    proc.HistAutoEqualize();
    bitmap->Changed();
    return;
  }
  TBitmap work;
  work.Assign(*bitmap);
  if (work.PixelFormat() != pf24bit) work.SetPixelFormat(pf24bit);
  {
    // The scope ends proc before work is converted or drawn back.
    TPixoProc proc;
    proc.SetAttachedBitmap(&work);
    proc.HistAutoEqualize();
  }
  if (work.PixelFormat() != pf24bit) work.SetPixelFormat(pf24bit);
  // BE_DrawBack converts the result to the bitmap's own format and keeps the fourth byte of 32-bit
  // pixels.
  BE_DrawBack(*bitmap, work, 0, 0);
}

// Mixes the picture about half and half with the negative of its blur. A flat area of 200 meets 55
// and ends near middle grey, so what remains visible is detail finer than Radius.
void Tbitmapeditor::_HighPass_Filter(TBitmap* bitmap, TRect EditRect, double Radius) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  _GaussianBlur(&c, WholeOf(c), Radius);
  _Negative(&c, WholeOf(c));
  // The picture itself still holds the original pixels here, since blur and negative only touched
  // c.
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
    // The cap also keeps the cast valid, because a huge unsigned size would otherwise turn
    // negative.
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

// Works on the whole bitmap, and the final Assign replaces its contents with the treated copy.
void Tbitmapeditor::_ExpandEdges(TBitmap* bitmap, int32_t Size, int32_t ThresholdValue, bool bSmooth) {
  TbeEditArea a;
  if (!bitmap || !BE_BeginEdit(bitmap, Rect(0, 0, bitmap->Width() - 1, bitmap->Height() - 1), befAnyFormat, a))
    return;
  TBitmap c;
  c.Assign(*bitmap);
  ExpandEdgesOfCopy(*this, c, Size, ThresholdValue, bSmooth);
  bitmap->Assign(c);
}

// Median against noise, sharpening in difference mode to isolate detail, then grey, equalisation
// and a threshold. A higher detailLevel lowers the threshold and so keeps fainter edges, as long
// as the value stays within a byte.
void Tbitmapeditor::_FindEdgesFilter1(TBitmap* bitmap, TRect EditRect, double UsmRadius, int32_t detailLevel,
                                      bool bInvert) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  // The window grows slowly with the radius: 4 gives 2 and 8 gives 3. The lower bound of 0 matters
  // because a negative double cannot be converted to an unsigned size.
  MedianOfCopy(*this, c, static_cast<uint32_t>(std::max(0.0, std::nearbyint(UsmRadius / 4 + 1))));
  // In the Difference mode the sharpening leaves only the detail.
  _UnsharpMask(&c, WholeOf(c), UsmRadius + 1, 2.0f, blmdifference, 50, 0, 0, 50);
  _grayscale(&c, WholeOf(c));
  _Equalize_Auto(&c);
  // The threshold wraps as a byte here: detail level 40 gives 206.
  const int32_t t = 150 - 5 * detailLevel;
  // The two branches treat an out-of-range threshold differently. At detail level 40, t is -50:
  // ExpandEdgesOfCopy clamps it to 0, the plain cut wraps it to 206.
  if (UsmRadius > 1) ExpandEdgesOfCopy(*this, c, static_cast<int32_t>(std::nearbyint(UsmRadius)), t, true);
  else _CutBelowThreshold(&c, WholeOf(c), static_cast<uint8_t>(t & 0xFF), bInvert);
  BE_DrawBack(*bitmap, c, a.x1, a.y1);
}

// Works in place on a private copy that the caller draws back. It lies outside the unnamed
// namespace, so other source files can link to it.
void BE_FindEdges2OfCopy(Tbitmapeditor& Editor, TBitmap& c, double UsmRadius, int32_t detailLevel, bool bInvert) {
  MedianOfCopy(Editor, c, static_cast<uint32_t>(std::max(0.0, std::nearbyint(UsmRadius / 4 + 1))));
  {
    // proc is attached to c, so its scope ends before EdgeMapTo24 swaps the pixels of c.
    TPixoProc proc;
    proc.SetAttachedBitmap(&c);
    // The detail level shifts the first parameter in hundredths: level 5 gives 0.94.
    proc.EdgeDetect_ShenCastan(detailLevel / 100.0 + 0.89, 0.9, 7, 0, true);
  }
  EdgeMapTo24(c, bInvert);
  // A radius of 1 or less leaves the lines as thin as they were found.
  if (UsmRadius > 1)
    ExpandEdgesOfCopy(Editor, c, static_cast<int32_t>(std::nearbyint(UsmRadius)), 150 - 5 * detailLevel, true);
}

void Tbitmapeditor::_FindEdgesFilter2(TBitmap* bitmap, TRect EditRect, double UsmRadius, int32_t detailLevel,
                                      bool bInvert) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  BE_FindEdges2OfCopy(*this, c, UsmRadius, detailLevel, bInvert);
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
  // In 24 bits _Equalize_Auto can work on c directly, without a second copy.
  c.SetPixelFormat(pf24bit);
  _Equalize_Auto(&c);
  if (UsmRadius > 1) ExpandEdgesOfCopy(*this, c, static_cast<int32_t>(std::nearbyint(UsmRadius)), 100, true);
  // Inverting comes last because the threshold inside ExpandEdgesOfCopy removes dark values. On an
  // inverted map that would hit the lines and spare the background.
  if (bInvert) _Negative(&c, WholeOf(c));
  BE_DrawBack(*bitmap, c, a.x1, a.y1);
}

void Tbitmapeditor::_FindEdgesFilter_gblurdiff(TBitmap* bitmap, TRect EditRect, double Radius, bool bInvert) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  _GaussianBlur(&c, WholeOf(c), Radius);
  // The difference goes directly into the picture, so there is no BE_DrawBack: a pixel of 200 over
  // a blur of 180 gives 20, and flat areas go black. For the same reason the optional negative
  // below works on bitmap, not on c.
  _Blend(&c, bitmap, TPoint{a.x1, a.y1}, EditRect, 255, blmdifference, 127);
  if (bInvert) _Negative(bitmap, EditRect);
}

void Tbitmapeditor::FindEdges_CannyEdges(TBitmap* bitmap, TRect EditRect, double USMRadius, double Sigma,
                                         double LowValue, double HighValue) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  // An unsuitable format raises an error here, unlike the silent return when BE_BeginEdit fails.
  if (a.index == 1) throw EAssertionFailed("Canny edges need an 8-bit bitmap");
  TBitmap c;
  BE_CopyBitmapRect(c, *bitmap, EditRect);
  // The Canny step takes 8-bit pixels, so colour formats are first reduced to one luminance byte;
  // index 0 is used as it is.
  if (a.index >= 2) BE_BitmapToMixedLum8(c);
  _ImgSrc_CannyEdges8Bits(&c, WholeOf(c), Sigma, LowValue, HighValue);
  c.SetPixelFormat(pf24bit);
  // Unlike in the Sobel method, the negative comes before the widening, so ExpandEdgesOfCopy gets
  // the inverted map.
  _Negative(&c, WholeOf(c));
  if (USMRadius > 1) ExpandEdgesOfCopy(*this, c, static_cast<int32_t>(std::nearbyint(USMRadius)), 150, true);
  BE_DrawBack(*bitmap, c, a.x1, a.y1);
}

// Looks up one grey value per pixel and writes the result to all its channels, so colour pictures
// turn grey. The fourth byte of 32-bit pixels is not touched.
void Tbitmapeditor::_ApplyThresholdLut_ToGray(TBitmap* bitmap, TRect EditRect, const TbeLUT& LUT, bool /*bInvert*/) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  if (a.index == 1) return;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      // Indexed pixels use their byte directly; the others are weighed into one grey first.
      const uint8_t v = LUT[a.index == 0 ? p[0] : BE_WeightedGray(p)];
      for (int32_t c = 0; c <= a.lastChannel; ++c) p[c] = v;
    }
  });
}

// Looks up each channel on its own, so hues can shift: with limits 50 and 200 the channels 40,
// 120, 220 become 0, 120, 255.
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

// V itself is cut too: with V = 100, 100 becomes 0 and 101 stays 101. There is no upper limit, so
// bright values keep their gradation.
void Tbitmapeditor::_CutBelowThreshold(TBitmap* bitmap, TRect EditRect, uint8_t V, bool bInvert) {
  TbeLUT T;
  for (int32_t i = 0; i < 256; ++i) T[static_cast<size_t>(i)] = static_cast<uint8_t>(i <= V ? 0 : i);
  _ApplyThresholdLut_ToGray(bitmap, EditRect, T, bInvert);
}

// Uses the same table as _CutBelowMin_AboveMax_Threshold, but per channel, so the picture keeps
// colour instead of turning grey.
void Tbitmapeditor::_CutThresholdFilter(TBitmap* bitmap, TRect EditRect, uint8_t VMin, uint8_t VMax) {
  TbeLUT T;
  CutTable(T, VMin, VMax);
  _ApplyThresholdLut_ToRGB(bitmap, EditRect, T, false);
}
