// The fill bucket and the replace tool on the display picture, without a window: the region grown
// (fill) or matched by colour (replace) from the start point inside the limit rectangle is painted
// in an edit mode, then optionally softened along its border.
#pragma once

#include <cstdint>

#include "editor/core/Zarvo_Editor_ColorSelect.h"
#include "platform/Graphics.h"

// Picture 24-bit; Limit inclusive. Returns false (nothing painted) when Start lies outside Limit
// or the picture. With AntiAlias every pixel strictly inside Limit that is in the region and has
// a 4-neighbour outside it becomes, per channel, round((up + down + left + right) / 4).
bool Tool_FillBucketOn(TBitmap& Picture, TPoint Start, const TRect& Limit, const TZarvo_ColorSelectParams& Params,
                       bool bReplace, int32_t EditMode, bool AntiAlias);
