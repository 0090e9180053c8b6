// The deform brush: a square around the brush position redrawn from an unchanged copy of the
// picture along a whirled, bulged or pinched grid.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "BEEditRows.h"

void Tbitmapeditor::_deform(TBitmap* bitmap, const TBitmap* buffer, TRect EditRect, TPoint /*Pt_start*/,
                            TPoint Pt_Move, int32_t RatioVal, int32_t radius, tbe_deformmode dmode,
                            int32_t /*antialiasvalue*/) {
  // Both bitmaps are stepped through with the same a.bpp, so their formats must match. A radius
  // below 1 would make R zero or negative, and R is a divisor below.
  if (!bitmap || !buffer || radius < 1 || buffer->PixelFormat() != bitmap->PixelFormat()) return;
  const int32_t cx = Pt_Move.X, cy = Pt_Move.Y;
  // The square, limited to the edit rectangle and to both the bitmap and the buffer.
  const int32_t bw = buffer->Width(), bh = buffer->Height();
  // Right and Bottom are inclusive. The buffer's size is applied here, the bitmap's own by
  // BE_BeginEdit.
  TRect area{std::max(EditRect.Left, cx - radius), std::max(EditRect.Top, cy - radius),
             std::min({EditRect.Right, cx + radius, bw - 1}), std::min({EditRect.Bottom, cy + radius, bh - 1})};
  TbeEditArea a;
  if (!BE_BeginEdit(bitmap, area, befAnyFormat, a)) return;
  const float R = static_cast<float>(radius);
  const float ratio = static_cast<float>(RatioVal);
  for (int32_t y = a.y1; y <= a.y2; ++y) {
    uint8_t* d = static_cast<uint8_t*>(bitmap->ScanLine(y)) + static_cast<size_t>(a.x1) * a.bpp;
    for (int32_t x = a.x1; x <= a.x2; ++x, d += a.bpp) {
      const float dx = static_cast<float>(x - cx), dy = static_cast<float>(y - cy);
      const float dist = std::sqrt(dx * dx + dy * dy);
      float p = 0;
      switch (dmode) {
        case dmWhirlCW:
        case dmWhirlACW:
          // Full ratio at the centre and zero from the rim outwards, so the square's corners do
          // not turn. The small exponent makes it fall fast: at half the radius only about 0.067
          // of ratio is left.
          p = ratio * (1 - std::pow(std::min(1.0f, dist / R), 0.1f));
          break;
        case dmBulge:
          // A tent over the distance: zero at the centre and at R, with its peak of ratio / 2 at R
          // / 2.
          p = ratio * std::max(0.0f, R / 2 - std::fabs(R / 2 - dist)) / R;
          break;
        case dmPinch: {
          const float e = std::max(0.0f, dist - R / 8);
          // Zero up to R / 8 and again from R / 2 outwards, with a peak of 0.75 * ratio at 5R /
          // 16.
          p = ratio * std::max(0.0f, 1 - e / (3 * R / 8)) * (e / (R / 8));
          break;
        }
      }
      float sx = static_cast<float>(cx), sy = static_cast<float>(cy);
      if (dmode == dmWhirlCW || dmode == dmWhirlACW) {
        // A p of 255 means 6 pi, three full turns.
        const float turn = p / 255 * 6 * std::numbers::pi_v<float>;
        const float ang = dmode == dmWhirlCW ? -turn : turn;
        sx = std::cos(ang) * dx - std::sin(ang) * dy + cx;
        sy = std::cos(ang) * dy + std::sin(ang) * dx + cy;
      } else if (dist > 0) {
        // This is the distance to read from, not to move to. With a positive ratio, reading nearer
        // the centre enlarges the picture and reading farther out shrinks it.
        const float r2 = dmode == dmBulge ? std::max(0.0f, dist - p) : dist + p;
        float t = 0;
        if (dx != 0 && dy != 0)
          t = std::fabs(std::atan(dy / dx));
        else if (dx == 0)
          t = std::numbers::pi_v<float> / 2;
        // t is an angle between 0 and pi / 2, so the signs of dx and dy put the point back in its
        // own quadrant.
        sx = dx > 0 ? cx + std::cos(t) * r2 : cx - std::cos(t) * r2;
        sy = dy > 0 ? cy + std::sin(t) * r2 : cy - std::sin(t) * r2;
      }
      // Must precede the casts, since converting a NaN or infinity to an integer is undefined.
      if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
      const int32_t ix = static_cast<int32_t>(std::trunc(sx)), iy = static_cast<int32_t>(std::trunc(sy));
      // The interpolation reads ix + 1 and iy + 1, which must exist. Pixels whose source fails the
      // test keep what the bitmap already holds.
      if (!(ix > 0 && ix < bw - 1 && iy > 0 && iy < bh - 1)) continue;
      const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
      const uint8_t* s0 = static_cast<const uint8_t*>(buffer->ScanLine(iy)) + static_cast<size_t>(ix) * a.bpp;
      const uint8_t* s1 = static_cast<const uint8_t*>(buffer->ScanLine(iy + 1)) + static_cast<size_t>(ix) * a.bpp;
      for (int32_t c = 0; c <= a.lastChannel; ++c) {
        // Bilinear mix whose weights add up to 1: fx = 0.25 and fy = 0.5 give 0.375 to each left
        // pixel and 0.125 to each right one.
        const float v = (1 - fx) * (1 - fy) * s0[c] + (1 - fx) * fy * s1[c] + fx * (1 - fy) * s0[a.bpp + c] +
                        fx * fy * s1[a.bpp + c];
        d[c] = static_cast<uint8_t>(std::clamp(std::nearbyintf(v), 0.0f, 255.0f));
      }
    }
  }
  bitmap->Changed();
}
