/*
 * Keeps a rectangular mask of one byte per pixel and uses it as the opacity of a blend. Mask
 * values come from a bitmap mainly through Generate, which walks the pixels with a callback for
 * the chosen measure, such as mean, colour match, saturation or threshold. Edge masks first run a
 * filter on a copy and then load that copy. Blur, Resize and AutoStretch go out to an 8-bit bitmap
 * and back. CopyBitmap clips mask, source and destination to a common region and blends there. The
 * array and the stored width and height must agree throughout.
 */
#include "BEMask.h"

#include <cmath>

#include "BEEditRows.h"
#include "imaging/core/ColorSpaces.h"
#include "imaging/core/GaussianBlur.h"

namespace {

// Index of a bitmap the mask can read (0..3), or 4.
uint8_t FormatIndex(const TBitmap* bmp) {
  // 4 stands from the start, so a null or empty bitmap reports it and callers can refuse it before
  // they read pixels.
  uint8_t index = 4;
  if (bmp && bmp->Width() >= 1 && bmp->Height() >= 1) BE_PixelFormatToIndex(index, *bmp);
  return index;
}

// The fourth byte of a 32-bit pixel is left out, so alpha does not affect mask values.
int32_t Channels(uint8_t index) { return index == 0 ? 1 : index == 1 ? 2 : 3; }

}  // namespace

void TBEMask::Define(int32_t theWidth, int32_t theHeight, int32_t The_x1, int32_t The_y1, uint8_t blankValue) {
  const int32_t w = std::max(0, theWidth), h = std::max(0, theHeight);
  TbeMaskarray values(static_cast<size_t>(h), std::vector<uint8_t>(static_cast<size_t>(w), blankValue));
  fmaskarray.swap(values);
  fWidth = w;
  fHeight = h;
  SetX1(The_x1);
  SetY1(The_y1);
}

void TBEMask::ReDefine(int32_t theWidth, int32_t theHeight, int32_t The_x1, int32_t The_y1) {
  const int32_t w = std::max(0, theWidth), h = std::max(0, theHeight);
  TbeMaskarray values(static_cast<size_t>(h), std::vector<uint8_t>(static_cast<size_t>(w), 0));
  // Keeps the overlap anchored at the mask's own top left corner, whatever the new position, and
  // must run while fWidth and fHeight still hold the old size. Going from 4x4 to 6x3 keeps three
  // rows of four values and adds two columns of 0.
  for (int32_t y = 0; y < std::min(h, fHeight); ++y)
    std::copy_n(fmaskarray[static_cast<size_t>(y)].begin(), std::min(w, fWidth), values[static_cast<size_t>(y)].begin());
  fmaskarray.swap(values);
  fWidth = w;
  fHeight = h;
  SetX1(The_x1);
  SetY1(The_y1);
}

void TBEMask::LoadFrom8bitBMP(const TBitmap* thebmp, bool /*Inverted*/) {
  if (FormatIndex(thebmp) != 0) return;
  TbeMaskarray values;
  BE_BitmapToByteArray(values, *thebmp);
  fmaskarray.swap(values);
  fWidth = thebmp->Width();
  fHeight = thebmp->Height();
  fBitsperpixel = 8;
  SetX1(fX1);
  SetY1(fY1);
}

void TBEMask::Saveto8bitBMP(TBitmap& thebmp, bool /*Inverted*/) const {
  thebmp.SetPixelFormat(pf8bit);
  BE_SetGrayPalette(thebmp);
  thebmp.SetSize(fWidth, fHeight);
  for (int32_t y = 0; y < fHeight; ++y)
    std::copy(fmaskarray[static_cast<size_t>(y)].begin(), fmaskarray[static_cast<size_t>(y)].end(),
              static_cast<uint8_t*>(thebmp.ScanLine(y)));
  thebmp.Changed();
}

// Value gets a pixel's first byte and the format index and returns the mask byte. Rows may be
// handled in parallel, so it must only read shared data. A refused bitmap gives false and leaves
// the mask as it was. colourOnly refuses 8 and 16-bit pictures, for callbacks that read three
// bytes without checking the index.
template <typename TValue>
bool TBEMask::Generate(const TBitmap* thebmp, bool colourOnly, bool bInvertMAsk, bool keepPlacement,
                       const TValue& Value) {
  const uint8_t index = FormatIndex(thebmp);
  if (index > 3 || (colourOnly && index < 2)) return false;
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, index, false);
  const int32_t w = thebmp->Width(), h = thebmp->Height();
  TbeMaskarray values(static_cast<size_t>(h), std::vector<uint8_t>(static_cast<size_t>(w)));
  ParallelRows(h, 16, [&](int32_t first, int32_t lastRow) {
    for (int32_t y = first; y < lastRow; ++y) {
      const uint8_t* p = static_cast<const uint8_t*>(thebmp->ScanLine(y));
      uint8_t* q = values[static_cast<size_t>(y)].data();
      for (int32_t x = 0; x < w; ++x, p += bpp) {
        const uint8_t v = Value(p, index);
        q[x] = bInvertMAsk ? static_cast<uint8_t>(255 - v) : v;
      }
    }
  });
  fmaskarray.swap(values);
  fWidth = w;
  fHeight = h;
  fBitsperpixel = 8;
  SetX1(keepPlacement ? fX1 : 0);
  SetY1(keepPlacement ? fY1 : 0);
  return true;
}

void TBEMask::LoadfromBMP(const TBitmap* thebmp, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode) {
  if (FormatIndex(thebmp) > 3) return;
  // Declared outside the branch because thebmp may point at it until Generate returns. The
  // caller's bitmap is not altered. Modes other than eqm_None all lead to the same equalisation.
  TBitmap equalised;
  if (bEqMode != eqm_None) {
    equalised.Assign(*thebmp);
    Tbitmapeditor editor;
    editor._Equalize_Auto(&equalised);
    thebmp = &equalised;
  }
  Generate(thebmp, false, bInvertMAsk, true, [](const uint8_t* p, uint8_t index) {
    const int32_t n = Channels(index);
    int32_t s = 0;
    for (int32_t c = 0; c < n; ++c) s += p[c];
    return static_cast<uint8_t>(s / n);
  });
}

void TBEMask::GetFromBMPEdges(const TBitmap* thebmp, double UsmRadius, double /*UsmAmt*/, bool bInvertMAsk,
                              TBEMaskEqualizeMode /*bEqMode*/, TBE_EdgeType edgeType) {
  if (FormatIndex(thebmp) > 3) return;
  TBitmap edges;
  BE_CopyBitmapRect(edges, *thebmp, Rect(0, 0, thebmp->Width() - 1, thebmp->Height() - 1));
  GetFromBMPEdgesOfCopy(&edges, UsmRadius, bInvertMAsk, edgeType);
}

void TBEMask::GetFromBMPEdgesOfCopy(TBitmap* copy, double UsmRadius, bool bInvertMAsk, TBE_EdgeType edgeType) {
  const uint8_t index = FormatIndex(copy);
  if (index > 3) return;
  const TRect whole = Rect(0, 0, copy->Width() - 1, copy->Height() - 1);
  Tbitmapeditor editor;
  // On colour pictures the mask reads the mean of B, G, R, which the filter's 24-bit result holds
  // as drawing it back would: the filter works on the copy itself.
  if (edgeType == et_2 && index >= 2) {
    BE_FindEdges2OfCopy(editor, *copy, UsmRadius, 0, false);
    LoadfromBMP(copy, bInvertMAsk, eqm_None);
    return;
  }
  switch (edgeType) {
    case et_1: editor._FindEdgesFilter1(copy, whole, UsmRadius, 0, false); break;
    case et_2: editor._FindEdgesFilter2(copy, whole, UsmRadius, 0, false); break;
    case et_sobel: editor._FindEdgesFilter_Sobel(copy, whole, UsmRadius, false); break;
    case et_canny: editor.FindEdges_CannyEdges(copy, whole, UsmRadius, 8, 0, 0.8); break;
    case et_gblurdiff: editor._FindEdgesFilter_gblurdiff(copy, whole, UsmRadius, false); break;
  }
  LoadfromBMP(copy, bInvertMAsk, eqm_None);
}

// Unlike GetFromBMPEdges, this one honours bEqMode, and it equalises last, after the filter and
// the blur have shaped the values.
void TBEMask::GetFromBMPEdges_old(const TBitmap* thebmp, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode) {
  if (FormatIndex(thebmp) > 3) return;
  TBitmap edges;
  edges.Assign(*thebmp);
  Tbitmapeditor editor;
  editor._ApplyCONVFilter(&edges, Rect(0, 0, edges.Width(), edges.Height()), 13);
  // The core blur takes 8 and 24 bits; a 32-bit copy is blurred at 24 bits (the mask reads B,
  // G, R only).
  if (edges.PixelFormat() == pf32bit) edges.SetPixelFormat(pf24bit);
  GaussianBlurBitmap(edges, 2);
  LoadfromBMP(&edges, bInvertMAsk, bEqMode);
}

void TBEMask::GetFromSimpleColorMatch(const TBitmap* thebmp, TColor thecolor, bool bInvertMAsk,
                                      TBEMaskEqualizeMode /*bEqMode*/) {
  // Stored as blue, green, red to line up with the bytes of a pixel, so the comparison can index
  // both alike. The match is exact: one differing channel gives 0.
  const uint8_t ref[3] = {static_cast<uint8_t>(GetBValue(thecolor)), static_cast<uint8_t>(GetGValue(thecolor)),
                          static_cast<uint8_t>(GetRValue(thecolor))};
  Generate(thebmp, false, bInvertMAsk, false, [&](const uint8_t* p, uint8_t index) {
    // An 8-bit pixel is compared with the colour's blue, a 16-bit one with blue and green.
    const int32_t n = Channels(index);
    for (int32_t c = 0; c < n; ++c)
      if (p[c] != ref[c]) return uint8_t{0};
    return uint8_t{255};
  });
}

void TBEMask::GetFromColorMatch(const TBitmap* thebmp, TColor thecolor, float sel_Hue, float sel_Sat,
                                float /*sel_Lum*/, bool bInvertMAsk, TBEMaskEqualizeMode /*bEqMode*/) {
  // The colour is converted once, ahead of the pixel walk. Mind the orders: RGBToHSLf fills hue,
  // light, sat, while HueRangeWeight takes hue, sat, light, and pixel bytes 2, 1, 0 are red,
  // green, blue.
  float hue = 0, light = 0, sat = 0;
  RGBToHSLf(hue, light, sat, GetRValue(thecolor) / 255.0f, GetGValue(thecolor) / 255.0f,
            GetBValue(thecolor) / 255.0f);
  Generate(thebmp, true, bInvertMAsk, false, [&](const uint8_t* p, uint8_t) {
    const float w = HueRangeWeight(p[2], p[1], p[0], hue, sat, light, sel_Hue, sel_Sat);
    return IntToByte(static_cast<int32_t>(std::lround(255.0f * w)));
  });
}

void TBEMask::GetFromBMPSaturation(const TBitmap* thebmp, bool bInvertMAsk, TBEMaskEqualizeMode /*bEqMode*/) {
  Generate(thebmp, true, bInvertMAsk, false, [](const uint8_t* p, uint8_t) {
    const int32_t mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    // Black would divide by zero. For bytes 50, 100 and 200 the result is 255 * 150 / 200, rounded
    // to 191.
    if (mx == 0) return uint8_t{0};
    return static_cast<uint8_t>(std::lround(255.0 * (mx - mn) / mx));
  });
}

namespace {

// The integer mean of the processed channels chosen; 0 when none is chosen.
int32_t ChosenMean(const uint8_t* p, uint8_t index, const TbeBGRAboolArray& chosen) {
  int32_t s = 0, n = 0;
  for (int32_t c = 0; c < Channels(index); ++c)
    if (chosen[static_cast<size_t>(c)]) {
      s += p[c];
      ++n;
    }
  return n > 0 ? s / n : 0;
}

}  // namespace

// Both bounds belong to the selection, and a minimum above the maximum selects nothing. With no
// channel chosen the mean is 0, so the whole picture passes or fails together.
void TBEMask::GetFromBMPThreshold(const TBitmap* thebmp, int32_t min_thresh, int32_t max_thresh,
                                  const TbeBGRAboolArray& Channels, bool bInvertMAsk, TBEMaskEqualizeMode /*bEqMode*/) {
  Generate(thebmp, false, bInvertMAsk, false, [&](const uint8_t* p, uint8_t index) {
    // The parameter Channels hides the function of that name here, so the channel count has to be
    // taken inside ChosenMean.
    const int32_t v = ChosenMean(p, index, Channels);
    return v > max_thresh || v < min_thresh ? uint8_t{0} : uint8_t{255};
  });
}

void TBEMask::GetFromBMPThreshold_Gray(const TBitmap* thebmp, int32_t min_thresh, int32_t max_thresh,
                                       const TbeBGRAboolArray& Channels, bool bInvertMAsk,
                                       TBEMaskEqualizeMode /*bEqMode*/) {
  // Gives a ramp over the range instead of a plain 255: with 50 and 150 a mean of 100 gives 128,
  // and a mean of 50 gives 0 like the values outside. The lower limit of 1 avoids dividing by zero
  // when both bounds are equal.
  const double d = std::max(1, std::abs(max_thresh - min_thresh));
  Generate(thebmp, false, bInvertMAsk, false, [&](const uint8_t* p, uint8_t index) {
    const int32_t v = ChosenMean(p, index, Channels);
    if (v > max_thresh || v < min_thresh) return uint8_t{0};
    return IntToByte(static_cast<int32_t>(std::lround((v - min_thresh) / d * 255.0)));
  });
}

void TBEMask::GetFromBMPShadowsThresh(const TBitmap* thebmp, int32_t sh_thresh, bool bInvertMAsk,
                                      TBEMaskEqualizeMode bEqMode) {
  GetFromBMPThreshold(thebmp, 0, sh_thresh, {true, true, true, false}, bInvertMAsk, bEqMode);
}

void TBEMask::GetFromBMPHilightsThresh(const TBitmap* thebmp, int32_t hi_thresh, bool bInvertMAsk,
                                       TBEMaskEqualizeMode bEqMode) {
  GetFromBMPThreshold(thebmp, 127, hi_thresh, {true, true, true, false}, bInvertMAsk, bEqMode);
}

// Level 127 is the fixed point and 0 stays 0. The factor depends on the level: with amount 1, 77
// is multiplied by 0.5 and becomes 39, while 177 is multiplied by 1.5 and reaches 266 before
// IntToByte. Filling a table first runs the formula 256 times, not once per pixel.
void TBEMask::Contrast(int32_t amount) {
  const double k = amount / 100.0;
  TbeLUT lut;
  for (int32_t a = 0; a < 256; ++a)
    lut[static_cast<size_t>(a)] = IntToByte(static_cast<int32_t>(std::lround((k * (a - 127) + 1) * a)));
  for (auto& row : fmaskarray)
    for (auto& v : row) v = lut[v];
}

void TBEMask::Invert() {
  // A 1-bit mask holds 0 and 1, so subtracting from 255 would break it. Inverting twice restores
  // the mask.
  const int32_t top = fBitsperpixel == 1 ? 1 : 255;
  for (auto& row : fmaskarray)
    for (auto& v : row) v = static_cast<uint8_t>(top - v);
}

// Fills values that lie between runs of set values both along their row and along their column; a
// gap open on either axis stays. Both passes read the unchanged mask and only raise flags, so a
// fill made for one line cannot influence another.
void TBEMask::FillHoles() {
  if (fWidth < 1 || fHeight < 1) return;
  std::vector<std::vector<tFillRecord>> flags(static_cast<size_t>(fHeight),
                                              std::vector<tFillRecord>(static_cast<size_t>(fWidth)));
  // One line of values: a run starts at a set value after a 0 and ends at a set value before a
  // 0; what lies between an end and the next start is inside.
  auto pass = [](int32_t n, const auto& at, const auto& flag) {
    // Stopping at the last set value keeps the tail after it open, as nothing closes it. A line
    // without set values leaves the count at 0 and flags nothing.
    int32_t lastSet = -1;
    for (int32_t i = n - 1; i >= 0; --i)
      if (at(i) != 0) {
        lastSet = i;
        break;
      }
    const int32_t end = lastSet < 0 ? n : lastSet;
    int32_t c = at(0) != 0 ? 1 : 0;
    for (int32_t i = 1; i < end; ++i) {
      if (at(i) != 0) {
        if (c % 2 == 0 && at(i - 1) == 0) ++c;
        else if (c % 2 == 1 && i + 1 < n && at(i + 1) == 0) ++c;
      }
      if (c % 2 == 0 && c >= 2) flag(i);
    }
  };
  for (int32_t y = 0; y < fHeight; ++y) {
    const auto& row = fmaskarray[static_cast<size_t>(y)];
    pass(fWidth, [&](int32_t x) { return row[static_cast<size_t>(x)]; },
         [&](int32_t x) { flags[static_cast<size_t>(y)][static_cast<size_t>(x)].fill_x = true; });
  }
  for (int32_t x = 0; x < fWidth; ++x)
    pass(fHeight, [&](int32_t y) { return fmaskarray[static_cast<size_t>(y)][static_cast<size_t>(x)]; },
         [&](int32_t y) { flags[static_cast<size_t>(y)][static_cast<size_t>(x)].fill_y = true; });
  const uint8_t full = fBitsperpixel == 1 ? 1 : 255;
  // Row 0 and column 0 can be skipped: the passes start at index 1, so no value there has both
  // flags.
  for (int32_t y = 1; y < fHeight; ++y)
    for (int32_t x = 1; x < fWidth; ++x) {
      const tFillRecord& f = flags[static_cast<size_t>(y)][static_cast<size_t>(x)];
      if (f.fill_x && f.fill_y) fmaskarray[static_cast<size_t>(y)][static_cast<size_t>(x)] = full;
    }
}

void TBEMask::Blur(float radius) {
  if (fWidth < 1 || fHeight < 1) return;
  TBitmap b;
  Saveto8bitBMP(b);
  GaussianBlurBitmap(b, radius);
  LoadFrom8bitBMP(&b);
}

void TBEMask::Resize(int32_t newW, int32_t newH) {
  if (fWidth < 1 || fHeight < 1) return;
  TBitmap b;
  Saveto8bitBMP(b);
  Tbitmapeditor editor;
  editor._FastResize(&b, newW, newH);
  // The size is taken back from the resized bitmap and the top left corner stays, so a larger mask
  // grows to the right and down.
  LoadFrom8bitBMP(&b);
}

void TBEMask::AutoStretch() {
  if (fWidth < 1 || fHeight < 1) return;
  TBitmap b;
  Saveto8bitBMP(b);
  Tbitmapeditor editor;
  uint8_t mn = 0, mx = 0, av = 0;
  const TRect all = Rect(0, 0, fWidth - 1, fHeight - 1);
  editor.Getgrayautohistogramvalues(&b, all, mn, mx, av);
  editor._grayhistostretch(&b, all, mn, mx);
  LoadFrom8bitBMP(&b);
}

void TBEMask::Equalize() {
  if (fWidth < 1 || fHeight < 1) return;
  TBitmap b;
  Saveto8bitBMP(b);
  b.SetPixelFormat(pf24bit);
  LoadfromBMP(&b, false, eqm_equalize);
}

void TBEMask::CopyBitmap(TBitmap* Dest, const TBitmap* Source, int32_t amount, Tbeblendmode blendmode,
                         bool alignSourcetoMask, bool bInverted) {
  const uint8_t di = FormatIndex(Dest), si = FormatIndex(Source);
  if (di > 3 || si > 3) return;
  // Dest is never converted (a 32-bit layer would lose its alpha); colour pictures read each
  // other's B, G, R, grey ones only their own format.
  if ((di < 2 || si < 2) && di != si) return;
  int32_t dbpp = 0, sbpp = 0, last = 0;
  BE_GetBytesPerPixel(dbpp, last, di, false);
  BE_GetBytesPerPixel(sbpp, last, si, false);
  // These are the inclusive corners of the part of the mask that lies inside Dest. Staying within
  // the mask rectangle is also what makes the later row and column lookups in fmaskarray valid.
  const int32_t x1 = std::max(0, fX1), y1 = std::max(0, fY1);
  int32_t x2 = std::min(Dest->Width() - 1, fX2), y2 = std::min(Dest->Height() - 1, fY2);
  int32_t sx0 = 0, sy0 = 0;
  // When aligned, the source's first pixel falls on the clipped corner x1, y1, not on the mask's
  // own corner: a mask at -5 puts it on Dest column 0.
  if (alignSourcetoMask) {
    x2 = x1 + std::min(Source->Width() - 1, x2 - x1);
    y2 = y1 + std::min(Source->Height() - 1, y2 - y1);
    sx0 = x1;
    sy0 = y1;
  } else {
    // The source stands where Dest is: a source that does not reach the region is refused.
    x2 = std::min(x2, Source->Width() - 1);
    y2 = std::min(y2, Source->Height() - 1);
  }
  if (x2 < x1 || y2 < y1) return;
  Tbitmapeditor editor;
  const int32_t mode = Convert_Blendmode_to_BLENGMode(blendmode);
  editor.AttachedBlendEngine()->InitLut(mode);
  const int32_t channels = di < 2 ? Channels(di) : 3;
  // Modes whose channel depends on that channel's two values only: the mode at full strength
  // from one table, then mixed with Dest by the opacity as the engine mixes (its base is 255).
  std::vector<uint8_t> full;
  const bool perChannel = BE_PerChannelBlendTable(editor, mode, full);
  auto rows = [&](int32_t first, int32_t last) {
    if (perChannel) {
      for (int32_t y = y1 + first; y < y1 + last; ++y) {
        uint8_t* d = static_cast<uint8_t*>(Dest->ScanLine(y)) + static_cast<ptrdiff_t>(x1) * dbpp;
        const uint8_t* s =
            static_cast<const uint8_t*>(Source->ScanLine(y - sy0)) + static_cast<ptrdiff_t>(x1 - sx0) * sbpp;
        const uint8_t* mrow = fmaskarray[static_cast<size_t>(y - fY1)].data() + (x1 - fX1);
        for (int32_t x = x1; x <= x2; ++x, d += dbpp, s += sbpp, ++mrow) {
          const int32_t m = bInverted ? 255 - *mrow : *mrow;
          // Mask and amount multiply on a scale of 255: 128 and 200 give opacity 100.
          const int32_t opacity = m * amount / 255;
          if (opacity == 0) continue;  // Dest's own value comes back
          for (int32_t c = 0; c < channels; ++c) {
            // Dest forms the high part of the index, matching BE_PerChannelBlendTable. With 100 in
            // Dest, 200 from the table and opacity 100, the mix is 100 + 39 = 139.
            int32_t r = full[static_cast<size_t>(d[c] * 256 + s[c])];
            if (opacity < 255) r = d[c] + opacity * (r - d[c]) / 255;
            d[c] = IntToByte(r);
          }
        }
      }
      return;
    }
    for (int32_t y = y1 + first; y < y1 + last; ++y) {
      uint8_t* d = static_cast<uint8_t*>(Dest->ScanLine(y)) + static_cast<ptrdiff_t>(x1) * dbpp;
      const uint8_t* s =
          static_cast<const uint8_t*>(Source->ScanLine(y - sy0)) + static_cast<ptrdiff_t>(x1 - sx0) * sbpp;
      const auto& mrow = fmaskarray[static_cast<size_t>(y - fY1)];
      for (int32_t x = x1; x <= x2; ++x, d += dbpp, s += sbpp) {
        int32_t m = mrow[static_cast<size_t>(x - fX1)];
        if (bInverted) m = 255 - m;
        const int32_t opacity = m * amount / 255;
        if (di < 2) {
          // Each byte is blended as a grey pixel of three equal channels, and the first result is
          // kept.
          for (int32_t c = 0; c < channels; ++c)
            d[c] = editor.BlendPixel({d[c], d[c], d[c], 0}, {s[c], s[c], s[c], 0}, opacity, mode, 3, 127)[0];
        } else {
          const TbeBGRAbytearray r =
              editor.BlendPixel({d[0], d[1], d[2], 0}, {s[0], s[1], s[2], 0}, opacity, mode, 3, 127);
          d[0] = r[0];
          d[1] = r[1];
          d[2] = r[2];
        }
      }
    }
  };
  // Rows are independent; Dissolve draws from one random sequence, so it keeps to one thread and
  // gives the same picture on every machine.
  if (blendmode == blmDissolve) rows(0, y2 - y1 + 1);
  else ParallelRows(y2 - y1 + 1, 16, rows);
  Dest->Changed();
}

// Tabulates a blend mode at full opacity for each pair of bytes, at Dest value times 256 plus
// source value. Repeating one byte in three channels works only where a channel's result ignores
// the other two, hence the mode test. Other modes, or an opacity base other than 255, return false
// and leave Table alone. Success costs 65,536 BlendPixel calls, whatever the size of the region.
bool BE_PerChannelBlendTable(const Tbitmapeditor& Editor, int32_t Mode, std::vector<uint8_t>& Table) {
  if (!((Mode >= 0 && Mode <= 4) || (Mode >= 9 && Mode <= 21)) || Editor.AttachedBlendEngine()->OpacityBase() != 255)
    return false;
  Table.resize(65536);
  for (int32_t b = 0; b < 256; ++b)
    for (int32_t f = 0; f < 256; ++f)
      Table[static_cast<size_t>(b * 256 + f)] =
          Editor.BlendPixel({static_cast<uint8_t>(b), static_cast<uint8_t>(b), static_cast<uint8_t>(b), 0},
                            {static_cast<uint8_t>(f), static_cast<uint8_t>(f), static_cast<uint8_t>(f), 0}, 255, Mode,
                            3, 127)[0];
  return true;
}
