// Pixels that resemble a seed pixel, for selections by colour. A pixel matches when each of its
// red, green and blue differs from the seed's by at most Tolerance.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "platform/Graphics.h"

class TPxMask;

// The 4-connected matching area around (x, y) gets Alpha in Mask; with Maximum its 3 x 3
// neighbourhood (clamped to the picture) does, growing the area by one pixel. A seed outside
// the picture does nothing.
void FloodFillToMask(TPxBitmap* Bitmap, int32_t x, int32_t y, int32_t Alpha, TPxMask* Mask, int32_t Tolerance,
                     bool Maximum);
// Every matching pixel of the picture, connected or not, gets Alpha in Mask.
void SelectByColor(TPxBitmap* Bitmap, int32_t x, int32_t y, int32_t Alpha, TPxMask* Mask, int32_t Tolerance);
// The outline of the connected area as polygon vertices in picture coordinates; empty (Count 0)
// for a seed outside the picture.
std::vector<TPoint> MagicWandOutline(TPxBitmap* Bitmap, int32_t x, int32_t y, int32_t& Count, int32_t Tolerance,
                                     bool Maximum);
