// Gray copies of a picture and tile statistics: the pieces the tone maps and tone masks are
// made of.
#pragma once

#include <cstdint>
#include <vector>

#include "BEClassesLibrary.h"

// [tile column][tile row]
using TBeMaskCoeffArray = std::vector<std::vector<uint8_t>>;

// A 24-bit bitmap becomes, in place, 8-bit weighted gray (adjusted by saturation when bMixed).
void BE_ConvertToGray8(TBitmap& bitmap, bool bMixed);
// The same for 24- and 32-bit bitmaps (others: nothing), with the gray palette.
void BE_BitmapToGray8(TBitmap& bitmap, bool bMixed);
// Point-sampled 8-bit gray of the new size; nothing for a bad bitmap or size, or the same size.
void BE_ResizeToGray8(TBitmap* bitmap, int32_t newW, int32_t newH, bool bUnused, bool bMixed);
// The longer side halved (at least 300 pixels) when the picture is larger; gray with bConvert.
void BE_DownsampleToGray(TBitmap& dest, const TBitmap& source, bool bConvert, bool bMixed);

// One statistic per square tile of an 8-bit bitmap (tiles Round(2 * radius) wide, at least 1);
// other formats leave coeffs as it was. type: 0 dark, 1 bright, 2 mid-gray, 3 dark-to-mid,
// 5 local variation, 4, 8, 9 local mean, 7 share of set pixels; others repeat the previous tile.
void BE_GetMaskCoeffs(TBeMaskCoeffArray& coeffs, int32_t& tilesize, const TBitmap& bitmap, float radius,
                      uint8_t type, bool bInvert);
// The bitmap keeps its size and becomes the 8-bit grid at full size; bBlur blurs it by radius.
void BE_CoeffGridToBitmap(const TBeMaskCoeffArray& coeffs, TBitmap& bitmap, int32_t tilesize, float radius,
                          bool bBlur);

// BE_BlurBitmap(map, radius) of an 8-bit map made of ts x ts tiles of one value each (the last
// column and row of tiles may be cut short), bit for bit, with the work done once per tile row
// and tile column instead of once per pixel and tap. A map that is not made of such tiles is
// blurred the ordinary way.
void BE_BlurTiledMap(TBitmap& map, int32_t ts, double radius);

// The local mean of the picture as a smooth 8-bit map (dest): tiles of Round(2 * radius), blurred
// by 8 tiles at amount 0 down to 3 tiles at amount 100. Nothing for a nil, empty or unsupported
// bitmap.
void BE_GetToneMap(const TBitmap* bitmap, TBitmap& dest, int32_t radius, int32_t amount, bool bInvert,
                   bool bDownsample);
// The gray levels replaced by the middle of their zone (zonescount even zones), blurred.
void BE_GetToneMap_DiscreteZones(const TBitmap* bitmap, TBitmap& dest, int32_t zonescount, bool bUnused);
