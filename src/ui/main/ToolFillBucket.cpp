/*
 * Paints a region of a 24-bit picture by way of the shared mask BEMask. One of two selection
 * routines fills the mask, its non-zero entries pick the pixels to paint, and it is then cleared,
 * so a selection held there before does not survive a successful call. The softening pass comes
 * last and works from its own flags, since the mask is empty by then.
 */
#include "ToolFillBucket.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"

bool Tool_FillBucketOn(TBitmap& Picture, TPoint Start, const TRect& Limit, const TZarvo_ColorSelectParams& Params,
                       bool bReplace, int32_t EditMode, bool AntiAlias) {
  if (Picture.PixelFormat() != pf24bit) return false;
  const TRect L{std::max(0, Limit.Left), std::max(0, Limit.Top), std::min(Picture.Width() - 1, Limit.Right),
                std::min(Picture.Height() - 1, Limit.Bottom)};
  // This also turns away an empty limit: with Right below Left no start fits, so width and height
  // are at least 1 from here on.
  if (Start.X < L.Left || Start.X > L.Right || Start.Y < L.Top || Start.Y > L.Bottom) return false;
  if (bReplace)
    Selection_ByColorRange(Picture, Start.X, Start.Y, L.Left, L.Top, L.Right, L.Bottom, Params);
  else
    Selection_MagicWand(Picture, Start.X, Start.Y, L.Left, L.Top, L.Right, L.Bottom, Params);
  const int32_t mw = BEMask.Width(), mh = BEMask.Height(), mx = BEMask.X1(), my = BEMask.Y1();
  // The region's flags over the limit rectangle, kept for the border pass.
  const int32_t lw = L.Right - L.Left + 1, lh = L.Bottom - L.Top + 1;
  std::vector<uint8_t> in(AntiAlias ? size_t(lw) * size_t(lh) : 0, 0);
  // The mask has its own origin and size, so its rows and columns are shifted to picture
  // coordinates and checked against the limit.
  for (int32_t j = 0; j < mh; ++j) {
    const int32_t y = my + j;
    if (y < L.Top || y > L.Bottom) continue;
    auto* row = static_cast<uint8_t*>(Picture.ScanLine(y));
    const auto& mrow = BEMask.Values()[size_t(j)];
    for (int32_t i = 0; i < mw; ++i) {
      const uint8_t v = mrow[size_t(i)];
      const int32_t x = mx + i;
      if (!v || x < L.Left || x > L.Right) continue;
      // Pixels are stored blue, green, red, hence q[2] for red.
      uint8_t* q = row + x * 3;
      PaintPixel_ByMode(q[2], q[1], q[0], EditMode, v, q[2], q[1], q[0]);
      if (AntiAlias) in[size_t(y - L.Top) * lw + (x - L.Left)] = 1;
    }
  }
  BEMask_Clear();
  if (AntiAlias && lw > 2 && lh > 2) {
    // Each pixel reads its neighbours as they were before this pass (the rows above and at it
    // are kept aside).
    auto at = [&](int32_t x, int32_t y) { return in[size_t(y - L.Top) * lw + (x - L.Left)]; };
    std::vector<uint8_t> above(size_t(lw) * 3), cur(size_t(lw) * 3);
    auto copyRow = [&](std::vector<uint8_t>& dst, int32_t y) {
      std::copy_n(static_cast<const uint8_t*>(Picture.ScanLine(y)) + size_t(L.Left) * 3, size_t(lw) * 3, dst.data());
    };
    copyRow(above, L.Top);
    copyRow(cur, L.Top + 1);
    for (int32_t y = L.Top + 1; y < L.Bottom; ++y) {
      const auto* below = static_cast<const uint8_t*>(Picture.ScanLine(y + 1)) + size_t(L.Left) * 3;
      auto* out = static_cast<uint8_t*>(Picture.ScanLine(y)) + size_t(L.Left) * 3;
      for (int32_t x = L.Left + 1; x < L.Right; ++x) {
        if (!at(x, y)) continue;
        // A pixel with all four neighbours in the region is not on the border and keeps its paint.
        if (at(x - 1, y) && at(x + 1, y) && at(x, y - 1) && at(x, y + 1)) continue;
        const int32_t i = (x - L.Left) * 3;
        // Halves go to the even number in the default rounding mode: a sum of 98 gives 24.5 and so
        // 24, while 102 gives 25.5 and so 26.
        for (int32_t c = 0; c < 3; ++c)
          out[i + c] = uint8_t(std::nearbyint((above[i + c] + below[i + c] + cur[i - 3 + c] + cur[i + 3 + c]) / 4.0));
      }
      // The kept copy of this row, from before softening, becomes the row above for the next one.
      std::swap(above, cur);
      copyRow(cur, y + 1);
    }
  }
  Picture.Changed();
  return true;
}
