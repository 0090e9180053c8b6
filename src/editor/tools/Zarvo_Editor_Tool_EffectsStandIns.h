// Stand-ins for drawing routines of the effects library that the editing tools call: the local
// convolution of the neighbourhood edit modes, the scaled rectangle copy, the smoothed ellipse
// and the 3 x 3 blur. Each goes when the effects library provides its own; callers then switch
// to that routine.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/core/Zarvo_types.h"
#include "platform/Graphics.h"

// 3 x 3 convolution of the square of radius Radius around (cx, cy) of Source into Target (same
// size and format) with the kernel of an edit mode 12..17, results limited to 0..255 and to
// Limit (inclusive-exclusive); the square's rim pixels are left out.
void LocalConvolution(const TBitmap& Source, TBitmap& Target, int32_t Radius, int32_t cx, int32_t cy,
                      tzarvo_editmode Mode, const TRect& Limit);

// Copies a rectangle of Src into a rectangle of Dest, scaled (box filter when smooth, else nearest).
void CopyRectScaled(bool Smooth, const TBitmap& Src, TBitmap& Dest, const TRect& SrcRect, const TRect& DestRect);

// An anti-aliased ellipse in the box (right and bottom excluded) with the canvas pen and brush.
void SmoothedEllipse(TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Blurs a rectangle (inclusive) with a 3 x 3 smoothing kernel merged by Intens percent.
void NormalBlur(TBitmap& Bmp, int32_t Intens, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
