// The unsharp mask and the pixel shift: a picture combined with a modified copy of itself.
#include <cmath>
#include <cstring>

#include "BEEditRows.h"
#include "imaging/core/ColorSpaces.h"

void Tbitmapeditor::_UnsharpMask(TBitmap* bitmap, TRect EditRect, double radius, float amount,
                                 Tbeblendmode blendmode, uint8_t threshold, int32_t black_boost, int32_t white_boost,
                                 int32_t MicroSharpen_amt) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  const int32_t mode = Convert_Blendmode_to_BLENGMode(blendmode);
  const bool blend = blendmode != blmnormal;
  bool inRows = false;  // the rows report their own final 0
  try {
    // Both copies cover the clipped rectangle only, never the whole picture.
    TBitmap sharp, blurred;
    const TRect r = Rect(a.x1, a.y1, a.x2, a.y2);
    BE_CopyBitmapRect(sharp, *bitmap, r);
    BE_CopyBitmapRect(blurred, *bitmap, r);
    DoProgress(25);
    {
      // The blur's own progress would be read as the sharpening's.
      TbeProgressEvent keep = std::move(fOnprogress);
      fOnprogress = nullptr;
      try {
        _GaussianBlur(&blurred, Rect(0, 0, blurred.Width() - 1, blurred.Height() - 1), radius);
      } catch (...) {
        fOnprogress = std::move(keep);
        throw;
      }
      fOnprogress = std::move(keep);
    }
    DoProgress(60);
    auto lut = std::make_unique<TbeLUT2x2>();
    GetUnsharpMaskLUT(*lut, amount, MicroSharpen_amt, white_boost, black_boost, threshold);
    DoProgress(100);
    const TbeLUT2x2& T = *lut;
    const bool colour = a.index >= 2;
    inRows = true;
    BE_RunRows(*this, a, true, [&](int32_t y, uint8_t* row) {
      uint8_t* p = row + a.x1 * a.bpp;
      const auto* s = static_cast<const uint8_t*>(sharp.ScanLine(y - a.y1));
      const auto* b = static_cast<const uint8_t*>(blurred.ScanLine(y - a.y1));
      for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp, s += a.bpp, b += a.bpp) {
        if (colour) {
          const uint8_t sl = RGBToMixedLum(s[2], s[1], s[0]);
          const uint8_t bl = RGBToMixedLum(b[2], b[1], b[0]);
          const int32_t v = T[static_cast<size_t>(sl) * 256 + bl];
          uint8_t R = s[2], G = s[1], B = s[0];
          ScaleRGBByRatio(R, G, B, v, sl == 0 ? 1 : sl);
          TbeBGRAbytearray n{B, G, R, 0};
          if (blend) n = BlendPixel({p[0], p[1], p[2], 0}, n, 255, mode, 3, 127);
          p[0] = n[0];
          p[1] = n[1];
          p[2] = n[2];
        } else {
          const uint8_t sl = s[0], bl = b[0];
          const int32_t v = T[static_cast<size_t>(sl) * 256 + bl];
          uint8_t c = sl, u1 = sl, u2 = sl;
          ScaleRGBByRatio(c, u1, u2, v, sl == 0 ? 1 : sl);
          if (blend) c = BlendPixel({p[0], p[0], p[0], 0}, {c, c, c, 0}, 255, mode, 3, 127)[0];
          for (int32_t k = 0; k < a.bpp; ++k) p[k] = c;
        }
      }
    });
  } catch (...) {
    if (!inRows) DoProgress(0);
    throw;
  }
}

void Tbitmapeditor::_PixelShift(TBitmap* bitmap, TRect editrect, int32_t xshift, int32_t yshift,
                                Tbeblendmode blendmode) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, editrect, befAnyFormat, a)) return;
  TBitmap copy;
  copy.Assign(*bitmap);
  // The shifted region spans (x1, y1) to (x2, y2) with its right column and bottom row left out,
  // as a canvas copy of that rectangle draws it; copy pixels outside it keep their own values.
  const int32_t W = bitmap->Width(), H = bitmap->Height();
  for (int32_t y = a.y1; y < a.y2; ++y) {
    const int32_t ty = y + yshift;
    if (ty < 0 || ty >= H) continue;
    const int32_t sx0 = std::max(a.x1, -xshift), sx1 = std::min(a.x2, W - xshift);
    if (sx1 <= sx0) continue;
    const auto* s = static_cast<const uint8_t*>(bitmap->ScanLine(y)) + sx0 * a.bpp;
    auto* d = static_cast<uint8_t*>(copy.ScanLine(ty)) + (sx0 + xshift) * a.bpp;
    std::memcpy(d, s, static_cast<size_t>(sx1 - sx0) * a.bpp);
  }
  BE_RunRows(*this, a, true, [&](int32_t y, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    const auto* q = static_cast<const uint8_t*>(copy.ScanLine(y)) + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp, q += a.bpp) {
      if (a.index < 2) {
        const uint8_t c = BlendPixel_Legacy({p[0], p[0], p[0], 0}, {q[0], q[0], q[0], 0}, 0, blendmode, 3, 127)[0];
        for (int32_t k = 0; k < a.bpp; ++k) p[k] = c;
      } else {
        const TbeBGRAbytearray n = BlendPixel_Legacy({p[0], p[1], p[2], 0}, {q[0], q[1], q[2], 0}, 0, blendmode, 3, 127);
        p[0] = n[0];
        p[1] = n[1];
        p[2] = n[2];
      }
    }
  }, false);
}
