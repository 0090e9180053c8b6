#include <cmath>

#include "BEEditRows.h"
#include "imaging/core/ColorSpaces.h"

namespace {

// Engine modes whose result for a channel depends on that channel's two values only.
bool PerChannelMode(int32_t mode) { return (mode >= 0 && mode <= 4) || (mode >= 9 && mode <= 21); }

// The blended area: the inclusive rectangle clipped to both bitmaps, the foreground placed at P.
// false when nothing is to blend.
bool BlendArea(TBitmap* forebmp, TBitmap* backbmp, TPoint P, const TRect& r, TbeEditArea& a) {
  if (!forebmp || !backbmp || forebmp->PixelFormat() != backbmp->PixelFormat()) return false;
  if (forebmp->Width() < 1 || forebmp->Height() < 1) return false;
  if (!BE_BeginEdit(backbmp, r, befAnyFormat, a)) return false;
  a.x1 = std::max(a.x1, P.X);
  a.y1 = std::max(a.y1, P.Y);
  a.x2 = static_cast<int32_t>(std::min<int64_t>(a.x2, static_cast<int64_t>(P.X) + forebmp->Width() - 1));
  a.y2 = static_cast<int32_t>(std::min<int64_t>(a.y2, static_cast<int64_t>(P.Y) + forebmp->Height() - 1));
  return a.x1 <= a.x2 && a.y1 <= a.y2;
}

}  // namespace

// The rectangle is inclusive and clipped to both bitmaps, like every other operation of the
// editor: callers pass the editor's edit rectangle, and an exclusive reading left the last column
// and row unblended while an oversize one wrote past the background.
void Tbitmapeditor::_Blend(TBitmap* forebmp, TBitmap* backbmp, TPoint blendfrompoint, TRect editrect, int32_t amount,
                           Tbeblendmode blendmode, int32_t MixBlendAmount) {
  TbeEditArea a;
  if (!BlendArea(forebmp, backbmp, blendfrompoint, editrect, a)) return;
  const int32_t mode = Convert_Blendmode_to_BLENGMode(blendmode);
  TbeScanlines fore;
  fore.CreateScanlines(*forebmp);
  const int32_t px = blendfrompoint.X, py = blendfrompoint.Y;
  const int32_t last = std::min(a.lastChannel, 2);
  if (PerChannelMode(mode)) {
    // One table of the mode at this opacity, [background * 256 + foreground], filled through the
    // engine so that it gives what the engine gives pixel by pixel.
    auto mixed = std::make_unique<TbeLUT2x2>();
    for (int32_t b = 0; b < 256; ++b)
      for (int32_t f = 0; f < 256; ++f) {
        const auto fb = static_cast<uint8_t>(f), bb = static_cast<uint8_t>(b);
        uint8_t r, g, bl;
        fAttachedBlendEngine->BlendPixels(mode, amount, fb, fb, fb, bb, bb, bb, r, g, bl, MixBlendAmount);
        (*mixed)[static_cast<size_t>(b * 256 + f)] = r;
      }
    const TbeLUT2x2& t = *mixed;
    BE_RunRows(*this, a, true, [&](int32_t y, uint8_t* row) {
      uint8_t* p = row + a.x1 * a.bpp;
      const uint8_t* q = fore.Scanlines[static_cast<size_t>(y - py)] + (a.x1 - px) * a.bpp;
      if (a.bpp == last + 1) {
        for (uint8_t* e = row + (a.x2 + 1) * a.bpp; p < e; ++p, ++q) *p = t[static_cast<size_t>(*p * 256 + *q)];
        return;
      }
      for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp, q += a.bpp) {
        p[0] = t[static_cast<size_t>(p[0] * 256 + q[0])];
        p[1] = t[static_cast<size_t>(p[1] * 256 + q[1])];
        p[2] = t[static_cast<size_t>(p[2] * 256 + q[2])];
      }
    });
    return;
  }
  // Dissolve draws from the program's random sequence: its rows stay in order on this thread.
  BE_RunRows(*this, a, mode != 30, [&](int32_t y, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    const uint8_t* q = fore.Scanlines[static_cast<size_t>(y - py)] + (a.x1 - px) * a.bpp;
    if (a.index < 2) {  // the bytes of 8- and 16-bit pixels blend as grey pixels
      for (uint8_t* e = row + (a.x2 + 1) * a.bpp; p < e; ++p, ++q)
        *p = BlendPixel({*p, *p, *p, 0}, {*q, *q, *q, 0}, amount, mode, 3, MixBlendAmount)[0];
      return;
    }
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp, q += a.bpp) {
      const TbeBGRAbytearray r = BlendPixel({p[0], p[1], p[2], 0}, {q[0], q[1], q[2], 0}, amount, mode, 3,
                                            MixBlendAmount);
      p[0] = r[0];
      p[1] = r[1];
      p[2] = r[2];
    }
  });
}

void Tbitmapeditor::_BlendDissolve(TBitmap* forebmp, TBitmap* backbmp, TPoint blendfrompoint, TRect editrect,
                                   int32_t amount, Tbeblendmode blendmode, int32_t /*fadeamt*/) {
  TbeEditArea a;
  if (!BlendArea(forebmp, backbmp, blendfrompoint, editrect, a)) return;
  if (a.index < 2) return;  // a pixel blend needs three channels
  const int32_t px = blendfrompoint.X, py = blendfrompoint.Y;
  BE_RunRows(*this, a, false, [&](int32_t y, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    const uint8_t* q = static_cast<const uint8_t*>(forebmp->ScanLine(y - py)) + (a.x1 - px) * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp, q += a.bpp) {
      const TbeBGRAbytearray r =
          BlendPixel_Legacy({p[0], p[1], p[2], 0}, {q[0], q[1], q[2], 0}, 255 - amount, blendmode, 3, 127);
      p[0] = r[0];
      p[1] = r[1];
      p[2] = r[2];
    }
  });
}

void Tbitmapeditor::_Negative(TBitmap* bitmap, TRect EditRect) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    if (a.bpp == a.lastChannel + 1) {
      for (uint8_t* e = row + (a.x2 + 1) * a.bpp; p < e; ++p) *p = static_cast<uint8_t>(255 - *p);
      return;
    }
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp)
      for (int32_t c = 0; c <= a.lastChannel; ++c) p[c] = static_cast<uint8_t>(255 - p[c]);
  });
}

void Tbitmapeditor::_HueShift(TBitmap* bitmap, TRect editrect, int32_t amount) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editrect, befColourOnly, a)) return;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      float h, l, s, r, g, b;
      RGBToHSLf(h, l, s, p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f);
      h += static_cast<float>(amount);
      if (h < 0) h += 360;
      if (h > 360) h -= 360;
      HSLToRGBf(r, g, b, h, l, s);
      p[0] = IntToByte(static_cast<int32_t>(std::nearbyint(255 * b)));
      p[1] = IntToByte(static_cast<int32_t>(std::nearbyint(255 * g)));
      p[2] = IntToByte(static_cast<int32_t>(std::nearbyint(255 * r)));
    }
  });
}

void Tbitmapeditor::_ChangeHVS(TBitmap* bitmap, TRect EditRect, double DeltaH, double DeltaS, double DeltaV) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      float h, s, v;
      RGBToHSV(p[2], p[1], p[0], h, s, v);
      double hh = h + DeltaH;
      if (hh > 360) hh -= 360;
      if (hh < 0) hh += 360;
      const double ss = std::clamp(s + s * DeltaS, 0.0, 1.0);
      const double vv = std::clamp(v + DeltaV, 0.0, 1.0);
      HSVToRGB(p[2], p[1], p[0], static_cast<float>(hh), static_cast<float>(ss), static_cast<float>(vv));
    }
  });
}

void Tbitmapeditor::_ChangeShadowsHilights(TBitmap* bitmap, TRect editrect, int32_t shadowsamount,
                                           int32_t hilightsamount, bool blum) {
  if (!bitmap) return;
  TbeLUT sh, hi;
  GetDarkenShadows_OnlyLUT(sh, shadowsamount);
  GetLightenHilights_OnlyLUT(hi, hilightsamount);
  if (shadowsamount != 0) _ApplyLUT1x1toMaster_Default(sh, bitmap, editrect, blum);
  if (hilightsamount != 0) _ApplyLUT1x1toMaster_Default(hi, bitmap, editrect, blum);
}

// Colour formats only: an 8- or 16-bit pixel has no three bytes to write.
void Tbitmapeditor::_grayscale(TBitmap* bitmap, TRect editRect) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editRect, befColourOnly, a)) return;
  BE_RunRows(
      *this, a, true,
      [&](int32_t, uint8_t* row) {
        uint8_t* p = row + a.x1 * a.bpp;
        for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
          p[0] = p[1] = p[2] = BE_WeightedGray(p);
        }
      },
      false);
}

void Tbitmapeditor::_UnlinearContrast(TBitmap* bitmap, TRect EditRect, int32_t amount, bool blum) {
  if (!bitmap || amount == 0) return;
  TbeLUT lut;
  GetUnlinearContrastLUT(lut, amount);
  _ApplyLUT1x1toMaster_Default(lut, bitmap, EditRect, blum);
}
