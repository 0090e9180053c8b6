// The unsharp mask and the pixel shift: a picture combined with a modified copy of itself.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "BEEditRows.h"
#include "effects/filters/ImgSource_Wrapper.h"
#include "imaging/core/ColorSpaces.h"

namespace {

// RGBToMixedLum by tables: the same products in double, summed in the same order and rounded
// half to even by adding and removing 1.5 * 2^52 (exact below 2^51), so every value is the same.
struct TMixedLumTables {
  std::array<double, 256> r, g, b;
  TMixedLumTables() {
    for (int32_t v = 0; v < 256; ++v) {
      r[static_cast<size_t>(v)] = static_cast<double>(MixedLumCoefs.Red) * v;
      g[static_cast<size_t>(v)] = static_cast<double>(MixedLumCoefs.Green) * v;
      b[static_cast<size_t>(v)] = static_cast<double>(MixedLumCoefs.Blue) * v;
    }
  }
  uint8_t operator()(uint8_t R, uint8_t G, uint8_t B) const {
    constexpr double kRound = 6755399441055744.0;
    const double w = r[R] + g[G] + b[B];
    const auto lum = static_cast<int32_t>((w + kRound) - kRound);
    const int32_t light = (std::max({R, G, B}) + std::min({R, G, B})) / 2;
    return static_cast<uint8_t>((85 * lum + 15 * light) / 100);
  }
};

// RoundByte(v * ratio) of ScaleRGBByRatio for a ratio of at least 0.
inline uint8_t ScaledByte(uint8_t v, double ratio) {
  constexpr double kRound = 6755399441055744.0;
  double x = v * ratio;
  x = x > 256.0 ? 256.0 : x;
  x = (x + kRound) - kRound;
  return static_cast<uint8_t>(x > 255.0 ? 255.0 : x);
}

}  // namespace

void Tbitmapeditor::_UnsharpMask(TBitmap* bitmap, TRect EditRect, double radius, float amount,
                                 Tbeblendmode blendmode, uint8_t threshold, int32_t black_boost, int32_t white_boost,
                                 int32_t MicroSharpen_amt) {
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befAnyFormat, a)) return;
  const int32_t mode = Convert_Blendmode_to_BLENGMode(blendmode);
  const bool blend = blendmode != blmnormal;
  bool inRows = false;  // the rows report their own final 0
  try {
    // The blurred copy covers the clipped rectangle only, never the whole picture; the sharp
    // values are the picture's own, read before each pixel is written.
    TBitmap blurred;
    const TRect r = Rect(a.x1, a.y1, a.x2, a.y2);
    BE_CopyBitmapRect(blurred, *bitmap, r);
    DoProgress(25);
    // The library Gaussian straight on the copy: the editor's blur would copy it twice more
    // around the same filter. Without a library (or on 16 bits) the editor's blur does nothing.
    if (radius > 0 && fAttachedImgSource && a.index != 1) {
      TZL_ProcFilter f;
      f.Name = "ImgSrc_GBlur";
      f.Params().AddParam("Sigma", radius, pt_double);
      fAttachedImgSource->Process_GBlur(&f, &blurred, &blurred);
    }
    DoProgress(60);
    auto lut = std::make_unique<TbeLUT2x2>();
    GetUnsharpMaskLUT(*lut, amount, MicroSharpen_amt, white_boost, black_boost, threshold);
    DoProgress(100);
    const TbeLUT2x2& T = *lut;
    const bool colour = a.index >= 2;
    // ScaleRGBByRatio's ratio for every (sharp, blurred) lightness pair, in its single precision.
    std::vector<float> ratios;
    if (colour) {
      ratios.resize(65536);
      for (size_t sl = 0; sl < 256; ++sl)
        for (size_t bl = 0; bl < 256; ++bl)
          ratios[sl * 256 + bl] = static_cast<float>(T[sl * 256 + bl]) / static_cast<float>(sl == 0 ? 1 : sl);
    }
    const TMixedLumTables lum;
    // A blend mode that takes each channel alone is read from a table on a large area.
    std::vector<uint8_t> blendTable;
    const bool tabled = blend && static_cast<int64_t>(a.x2 - a.x1 + 1) * (a.y2 - a.y1 + 1) >= 65536 &&
                        BE_PerChannelBlendTable(*this, mode, blendTable);
    const uint8_t* bt = blendTable.data();
    inRows = true;
    BE_RunRows(*this, a, true, [&](int32_t y, uint8_t* row) {
      uint8_t* p = row + a.x1 * a.bpp;
      const auto* b = static_cast<const uint8_t*>(blurred.ScanLine(y - a.y1));
      for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp, b += a.bpp) {
        if (colour) {
          const uint8_t sl = lum(p[2], p[1], p[0]);
          const uint8_t bl = lum(b[2], b[1], b[0]);
          const double ratio = ratios[static_cast<size_t>(sl) * 256 + bl];
          TbeBGRAbytearray n{ScaledByte(p[0], ratio), ScaledByte(p[1], ratio), ScaledByte(p[2], ratio), 0};
          if (tabled) {
            for (size_t c = 0; c < 3; ++c) n[c] = bt[p[c] * 256u + n[c]];
          } else if (blend) {
            n = BlendPixel({p[0], p[1], p[2], 0}, n, 255, mode, 3, 127);
          }
          p[0] = n[0];
          p[1] = n[1];
          p[2] = n[2];
        } else {
          const uint8_t sl = p[0], bl = b[0];
          const int32_t v = T[static_cast<size_t>(sl) * 256 + bl];
          uint8_t c = sl, u1 = sl, u2 = sl;
          ScaleRGBByRatio(c, u1, u2, v, sl == 0 ? 1 : sl);
          if (tabled) c = bt[p[0] * 256u + c];
          else if (blend) c = BlendPixel({p[0], p[0], p[0], 0}, {c, c, c, 0}, 255, mode, 3, 127)[0];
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
