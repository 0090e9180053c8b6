/*
 * Recolours the pixels of a rectangle in place, by blending them with one colour or by copying one
 * channel over others. Each public method asks BE_BeginEdit for the edit area and gives up if that
 * fails. It then passes BE_RunRows a lambda that walks one row from a.x1 to a.x2 inclusive.
 */
#include "BEEditRows.h"

namespace {
// TColor keeps red in its low byte, while pixels start with blue: 0x00FF8000 becomes {255, 128, 0,
// 0}.
TbeBGRAbytearray ColorPixel(TColor color) {
  return {static_cast<uint8_t>((color >> 16) & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
          static_cast<uint8_t>(color & 0xFF), 0};
}
}  // namespace

void Tbitmapeditor::_ApplyColor(TBitmap* bitmap, TRect EditRect, TColor color, int32_t amount,
                                Tbeblendmode blendmode) {
  if (amount == 0) return;
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  const TbeBGRAbytearray fore = ColorPixel(color);
  const bool ordered = blendmode == blmDissolve;  // random draws stay in row order
  BE_RunRows(*this, a, !ordered, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      // The blend takes the inverse of amount, so 255 is passed as 0 and 55 as 200.
      const TbeBGRAbytearray r = BlendPixel_Legacy({p[0], p[1], p[2], 0}, fore, 255 - amount, blendmode, a.bpp, 127);
      p[0] = r[0];
      p[1] = r[1];
      p[2] = r[2];
    }
  });
}

void Tbitmapeditor::_ColorizeOver(TBitmap* bitmap, TRect EditRect, TColor color, int32_t amount) {
  if (amount == 0) return;
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  SetRedEyeGrayConsts(color);
  const TbeBGRAbytearray fore = ColorPixel(color);
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      const TbeBGRAbytearray r = BlendPixel_Legacy({p[0], p[1], p[2], 0}, fore, 255 - amount, blmredeye, 3, 127);
      p[0] = r[0];
      p[1] = r[1];
      p[2] = r[2];
    }
  });
}

void Tbitmapeditor::_Channels_Copy(TBitmap* bitmap, TRect EditRect, TBEChannel_CopyMode copymode) {
  struct TCopy {
    int32_t source, t1, t2;
  };
  // Byte offsets within a pixel, 0 blue, 1 green, 2 red; -1 means no second target. The enum value
  // is the index, so both orders must match. Entry 2, {2, 0, 1}, copies red to blue and green.
  static constexpr std::array<TCopy, 9> kCopies{{{2, 1, -1}, {2, 0, -1}, {2, 0, 1}, {1, 2, -1}, {1, 0, -1},
                                                 {1, 0, 2}, {0, 2, -1}, {0, 1, -1}, {0, 1, 2}}};
  const TCopy m = kCopies[static_cast<size_t>(copymode)];
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, EditRect, befColourOnly, a)) return;
  BE_RunRows(*this, a, true, [&](int32_t, uint8_t* row) {
    uint8_t* p = row + a.x1 * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, p += a.bpp) {
      // No entry has its source among its targets, so the source byte is still intact for the
      // second copy.
      p[m.t1] = p[m.source];
      if (m.t2 >= 0) p[m.t2] = p[m.source];
    }
  });
}
