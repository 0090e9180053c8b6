/*
 * Warps by walking the output pixels and looking backwards: the reversed output mapping turns a
 * pixel into u, v in the unit square, and the input mapping turns these into a source position.
 * Each output pixel is visited once, so enlarging leaves no holes.
 */
#include "PolygonWarp.h"

#include <cmath>

#include "platform/Bitmap32.h"

namespace {

bool MakeMapping(TProjectiveTransformation& T, const std::array<TPoint, 4>& q) {
  T.SrcRect = {0, 0, 1, 1};
  // Rectangle corners in the order left-top, right-top, right-bottom, left-bottom.
  T.X0 = q[0].X; T.Y0 = q[0].Y;
  // The corners arrive as top-left, bottom-left, top-right, bottom-right, but the mapping goes
  // round the shape, so q[2] comes second and q[1] last.
  T.X1 = q[2].X; T.Y1 = q[2].Y;
  T.X2 = q[3].X; T.Y2 = q[3].Y;
  T.X3 = q[1].X; T.Y3 = q[1].Y;
  return T.Prepare();
}

}  // namespace

bool FLT_PolygonWarpImage(const TFilterImage& In, const TFilterImage& Out, const std::array<TPoint, 4>& InQuad,
                          const std::array<TPoint, 4>& OutQuad, uint32_t Mode) {
  if (In.Empty() || Out.Empty() || In.BytesPerPixel != Out.BytesPerPixel) return false;
  TProjectiveTransformation tin, tout;
  if (!MakeMapping(tin, InQuad) || !MakeMapping(tout, OutQuad)) return false;
  const int32_t b = In.BytesPerPixel;
  for (int32_t y = 0; y < Out.Height; ++y) {
    uint8_t* d = Out.Row(y);
    for (int32_t x = 0; x < Out.Width; ++x) {
      double u = 0, v = 0;
      tout.ReverseTransform(x, y, u, v);
      // The small tolerance keeps pixels lying on the border. The negated form also skips NaN.
      if (!(u >= -1e-9 && u <= 1 + 1e-9 && v >= -1e-9 && v <= 1 + 1e-9)) continue;
      double sx = 0, sy = 0;
      tin.Transform(u, v, sx, sy);
      // Pixel centres lie on whole numbers, so a width of 10 covers -0.5 to 9.5.
      if (!(sx > -0.5 && sy > -0.5 && sx < In.Width - 0.5 && sy < In.Height - 0.5)) continue;
      if (Mode == 0) {
        const int32_t ix = std::clamp(static_cast<int32_t>(std::floor(sx + 0.5)), 0, In.Width - 1);
        const int32_t iy = std::clamp(static_cast<int32_t>(std::floor(sy + 0.5)), 0, In.Height - 1);
        for (int32_t c = 0; c < b; ++c) d[x * b + c] = In.Row(iy)[ix * b + c];
        continue;
      }
      // Positions in the outer half pixel move to the edge centre, so the casts below round down
      // correctly and both neighbours stay inside.
      sx = std::clamp(sx, 0.0, In.Width - 1.0);
      sy = std::clamp(sy, 0.0, In.Height - 1.0);
      const int32_t x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
      const int32_t x1 = std::min(x0 + 1, In.Width - 1), y1 = std::min(y0 + 1, In.Height - 1);
      const double ax = sx - x0, ay = sy - y0;
      for (int32_t c = 0; c < b; ++c) {
        const double top = In.Row(y0)[x0 * b + c] * (1 - ax) + In.Row(y0)[x1 * b + c] * ax;
        const double bot = In.Row(y1)[x0 * b + c] * (1 - ax) + In.Row(y1)[x1 * b + c] * ax;
        d[x * b + c] = FLT_ClampRound(top * (1 - ay) + bot * ay);
      }
    }
  }
  return true;
}
