// Tone maps and the masks made from local tone statistics: a gray copy of the picture is cut
// into tiles, one statistic per tile is painted back at full size and blurred into a smooth map.
#include <cmath>

#include "BEEditRows.h"
#include "BEMask.h"
#include "BEToneMaps.h"

namespace {

// Builds masks that follow the tones around each pixel rather than the pixel alone. A picture
// becomes an 8-bit gray working copy, possibly reduced; its tile statistics are painted over it
// and blurred, and the map is brought back to the picture's size. Some masks then weigh the map by
// the picture's own pixels before the values are swapped into the mask. The order matters: tile
// sizes are in working pixels, while weighing needs the full size. The format index gates every
// public entry point that takes a picture: 4 stands for a null or empty bitmap, and anything above
// 3 is turned away with the target untouched.
uint8_t FormatIndex(const TBitmap* bmp) {
  uint8_t index = 4;
  if (bmp && bmp->Width() >= 1 && bmp->Height() >= 1) BE_PixelFormatToIndex(index, *bmp);
  return index;
}

// The working gray copy: downsampled, or at full size (8-bit pictures as they are, others
// through 24 bits). A 16-bit picture that needs no reduction is made gray the full-size way, so
// the copy is always 8-bit.
void WorkingGray(TBitmap& work, const TBitmap& picture, bool bDownsample, bool bMixed) {
  if (bDownsample) {
    BE_DownsampleToGray(work, picture, true, bMixed);
    // A small 16-bit picture, say 200 x 100, is below the 300-pixel limit and comes back
    // unconverted, so it goes on to the steps below.
    if (work.PixelFormat() == pf8bit) return;
  } else {
    work.Assign(picture);
    if (work.PixelFormat() == pf8bit) return;
  }
  // BE_ConvertToGray8 acts on 24-bit bitmaps only, so 32-bit and 16-bit copies must be converted
  // first.
  work.SetPixelFormat(pf24bit);
  BE_ConvertToGray8(work, bMixed);
}

// Tile statistics of the working copy painted back at its size; blurTiles > 0 blurs the map by
// that many tiles.
void PaintMap(TBitmap& work, const TBitmap& picture, double radius, uint8_t type, bool bInvert, double blurTiles,
              int32_t& tilesize) {
  // The radius is given in picture pixels and scaled to the copy: radius 20 on a 1000-wide picture
  // reduced to 500 becomes 10, which makes tiles of 20 working pixels.
  const float r = static_cast<float>(radius * work.Width() / picture.Width());
  TBeMaskCoeffArray coeffs;
  // The copy must be 8-bit by now. Otherwise coeffs stays empty and painting the grid throws.
  BE_GetMaskCoeffs(coeffs, tilesize, work, r, type, bInvert);
  BE_CoeffGridToBitmap(coeffs, work, tilesize, static_cast<float>(blurTiles * tilesize), blurTiles > 0);
}

// The map's gray limits stretched to 0..255, then blurred by `tiles` tiles.
void StretchAndBlur(TBitmap& map, int32_t tilesize, double tiles) {
  Tbitmapeditor editor;
  uint8_t mn = 0, mx = 0, av = 0;
  const TRect all = Rect(0, 0, map.Width(), map.Height());
  editor.Getgrayautohistogramvalues(&map, all, mn, mx, av);
  editor._grayhistostretch(&map, all, mn, mx);
  // The grid was cut with the tile size limited to the longer side, so the same limit is needed
  // here for the tiles to be recognised. The blur radius still uses the unlimited size.
  BE_BlurTiledMap(map, std::clamp(tilesize, 1, std::max(1, std::max(map.Width(), map.Height()))), tiles * tilesize);
}

// The map back at the picture's size (point sampling).
void ToPictureSize(TBitmap& map, const TBitmap& picture) {
  // When the reduction left the size as it was, this changes nothing.
  BE_ResizeToGray8(&map, picture.Width(), picture.Height(), false, false);
}

// The largest processed channel and the gray of a picture pixel.
int32_t MaxChannel(const uint8_t* p, uint8_t index) {
  // Here and in the two functions below, the result must stay within 0..255, as it forms the table
  // index in CombineWithPicture.
  if (index == 0) return p[0];
  if (index == 1) return std::max(p[0], p[1]);
  return std::max({p[0], p[1], p[2]});
}
int32_t PixelGray(const uint8_t* p, uint8_t index) {
  if (index == 0) return p[0];
  if (index == 1) return (p[0] + p[1]) / 2;
  return BE_WeightedGray(p);
}
int32_t PixelMean(const uint8_t* p, uint8_t index) {
  if (index == 0) return p[0];
  if (index == 1) return (p[0] + p[1]) / 2;
  return (p[0] + p[1] + p[2]) / 3;
}

// Each map pixel (the map at the picture's size) becomes Value(Key(picture pixel), map value);
// both are bytes, so the values come from one table of 256 x 256.
template <typename TKey, typename TValue>
void CombineWithPicture(TBitmap& map, const TBitmap& picture, const TKey& Key, const TValue& Value) {
  // Value runs 65536 times whatever the picture's size. Key 2 with map value 10 is entry 522.
  std::vector<uint8_t> table(65536);
  for (int32_t k = 0; k < 256; ++k)
    for (int32_t m = 0; m < 256; ++m) table[static_cast<size_t>(k * 256 + m)] = Value(k, m);
  const uint8_t index = FormatIndex(&picture);
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, index, false);
  const int32_t W = picture.Width();
  // Rows are read from both bitmaps by the same y, so the map must already have the picture's
  // size.
  ParallelRows(picture.Height(), 16, [&](int32_t first, int32_t lastRow) {
    for (int32_t y = first; y < lastRow; ++y) {
      const auto* p = static_cast<const uint8_t*>(picture.ScanLine(y));
      auto* m = static_cast<uint8_t*>(map.ScanLine(y));
      for (int32_t x = 0; x < W; ++x, p += bpp) m[x] = table[static_cast<size_t>(Key(p, index) * 256 + m[x])];
    }
  });
}

// Halves go to the even neighbour in the default rounding mode, so 2.5 gives 2.
uint8_t RoundByte(double v) { return IntToByte(static_cast<int32_t>(std::nearbyint(v))); }

}  // namespace

void BE_GetToneMap(const TBitmap* bitmap, TBitmap& dest, int32_t radius, int32_t amount, bool bInvert,
                   bool bDownsample) {
  if (FormatIndex(bitmap) > 3) return;
  TBitmap work;
  WorkingGray(work, *bitmap, bDownsample, false);
  int32_t tilesize = 1;
  PaintMap(work, *bitmap, radius, 4, bInvert, 0, tilesize);
  // Amount 50 gives 5.5 tiles. Blurring before the enlargement keeps the radius in working pixels,
  // the unit of tilesize.
  BE_BlurBitmap(&work, ((500.0 - 5.0 * amount) / 100.0 + 3.0) * tilesize);
  if (bDownsample) ToPictureSize(work, *bitmap);
  // Assigned last, once the picture is no longer read, so dest may be the picture itself.
  dest.Assign(work);
}

void BE_GetToneMap_DiscreteZones(const TBitmap* bitmap, TBitmap& dest, int32_t zonescount, bool /*bUnused*/) {
  if (FormatIndex(bitmap) > 3) return;
  std::vector<TBE_DiscreteZone> zones(static_cast<size_t>(std::max(0, zonescount)));
  BE_MakeDiscreteZones(zones, zonescount);
  TbeLUT lut;
  for (int32_t level = 0; level < 256; ++level) {
    // A level that no zone covers keeps its own value; where zones overlap, the first one wins.
    lut[static_cast<size_t>(level)] = static_cast<uint8_t>(level);
    for (const TBE_DiscreteZone& z : zones)
      if (z.Range_Start <= level && level <= z.Range_End) {
        lut[static_cast<size_t>(level)] = z.Value;
        break;
      }
  }
  TBitmap work;
  WorkingGray(work, *bitmap, false, false);
  for (int32_t y = 0; y < work.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(work.ScanLine(y));
    for (int32_t x = 0; x < work.Width(); ++x) p[x] = lut[p[x]];
  }
  const double W = bitmap->Width(), H = bitmap->Height();
  // The blur grows with the picture and the number of zones: 800 x 600 with 4 zones gives 1400 *
  // 16 / 2000 = 11.2. It is never less than 1.
  BE_BlurBitmap(&work, std::max(1.0, (W + H) * (1.5 * zonescount + 10) / 2000.0));
  dest.Assign(work);
}

// The values of an 8-bit map at placement (0, 0): inverted (and equalised) through LoadfromBMP,
// else taken as they are.
void TBEMask::TakeToneMap(const TBitmap& map, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode) {
  // Loading into a separate mask means that an exception on the way leaves this one as it was.
  TBEMask fresh;
  if (bInvertMAsk) fresh.LoadfromBMP(&map, true, bEqMode);
  else fresh.LoadFrom8bitBMP(&map);
  TakeValues(fresh, 0, 0);
}

// The arrays are swapped, not copied. Afterwards other holds this mask's old values under its own
// unchanged width and height, so it should only be discarded.
void TBEMask::TakeValues(TBEMask& other, int32_t x1, int32_t y1) {
  fmaskarray.swap(other.fmaskarray);
  fWidth = other.fWidth;
  fHeight = other.fHeight;
  fBitsperpixel = 8;
  SetX1(x1);
  SetY1(y1);
}

void TBEMask::GetFromBMPShadows(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode,
                                bool bDownsample) {
  if (FormatIndex(thebmp) > 3) return;
  TBitmap map;
  WorkingGray(map, *thebmp, bDownsample, false);
  int32_t ts = 1;
  PaintMap(map, *thebmp, radius, 0, false, 3.6, ts);
  if (bDownsample) ToPictureSize(map, *thebmp);
  // The largest channel decides, so a pure bright colour is no shadow even if its gray is dark.
  // Black keeps m whole and 255 gives 0; mx 51 makes h 0.8 and the weight about 0.84, turning m
  // 200 into 169.
  CombineWithPicture(map, *thebmp, MaxChannel, [](int32_t mx, int32_t m) {
    const double h = (255 - mx) / 255.0;
    return RoundByte((h * h * (1 - h) + h * std::sqrt(h)) * m);
  });
  TakeToneMap(map, bInvertMAsk, bEqMode);
}

void TBEMask::GetFromBMPMidtones(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk,
                                 TBEMaskEqualizeMode bEqMode, bool bDownsample) {
  if (FormatIndex(thebmp) > 3) return;
  TBitmap map;
  WorkingGray(map, *thebmp, bDownsample, false);
  int32_t ts = 1;
  // Type 2 peaks at gray 127 and falls only to about half: before the blur a black tile gives 128
  // and a white one 127. The picture's pixels are not weighed in afterwards.
  PaintMap(map, *thebmp, radius, 2, false, 3.2, ts);
  if (bDownsample) ToPictureSize(map, *thebmp);
  TakeToneMap(map, bInvertMAsk, bEqMode);
}

void TBEMask::GetFromBMPHilights(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk,
                                 TBEMaskEqualizeMode bEqMode, bool bDownsample) {
  if (FormatIndex(thebmp) > 3) return;
  TBitmap map;
  WorkingGray(map, *thebmp, bDownsample, false);
  int32_t ts = 1;
  PaintMap(map, *thebmp, radius, 1, false, 3.2, ts);
  if (bDownsample) ToPictureSize(map, *thebmp);
  // Weighted gray is the key here. White keeps m whole and black gives 0; g 51 makes l 0.2 and the
  // weight about 0.37, turning m 200 into 73.
  CombineWithPicture(map, *thebmp, PixelGray, [](int32_t g, int32_t m) {
    const double l = g / 255.0;
    return RoundByte((l * l * l + std::sqrt(l) * (1 - l)) * m);
  });
  TakeToneMap(map, bInvertMAsk, bEqMode);
}

void TBEMask::GetFromBMPShadows_Midtones(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk,
                                         TBEMaskEqualizeMode bEqMode, bool bDownsample) {
  if (FormatIndex(thebmp) > 3) return;
  TBitmap map;
  // Unlike the other masks here, this one takes the gray adjusted by saturation.
  WorkingGray(map, *thebmp, bDownsample, true);
  int32_t ts = 1;
  PaintMap(map, *thebmp, radius, 3, false, 3.2, ts);
  if (bDownsample) ToPictureSize(map, *thebmp);
  CombineWithPicture(map, *thebmp, MaxChannel, [](int32_t mx, int32_t m) {
    const double x = (255 - mx) / 255.0;
    // Nearly x * m: the extra x * (1 - x) is at most 0.25, so m 0 still gives 0 and the result
    // stays within 255. With x 0.8, m 200 gives 160.
    return RoundByte(x * (m + 1 - x));
  });
  TakeToneMap(map, bInvertMAsk, bEqMode);
}

void TBEMask::VariationMask(const TBitmap* thebmp, int32_t radius, uint8_t type, double blurTiles, bool bInvertMAsk,
                            bool bDownsample) {
  if (FormatIndex(thebmp) > 3) return;
  TBitmap map;
  WorkingGray(map, *thebmp, bDownsample, false);
  int32_t ts = 1;
  // Painted without blur, so that the gray limits come from the plain tile values. Inversion is
  // already done in the tiles, which is why TakeToneMap is told not to invert.
  PaintMap(map, *thebmp, radius, type, bInvertMAsk, 0, ts);
  StretchAndBlur(map, ts, blurTiles);
  // Enlarging has to wait until after the blur, because ts counts working pixels.
  if (bDownsample) ToPictureSize(map, *thebmp);
  TakeToneMap(map, false, eqm_None);
}

void TBEMask::GetFromBMPLumVar(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk,
                               TBEMaskEqualizeMode /*bEqMode*/, bool bDownsample) {
  // Type 5 is 0 for a flat tile and grows with the distance from the tile's mean, bright pixels
  // counting more.
  VariationMask(thebmp, radius, 5, 5, bInvertMAsk, bDownsample);
}

void TBEMask::GetFromBMPHueVar(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk,
                               TBEMaskEqualizeMode /*bEqMode*/, bool bDownsample) {
  // Type 5 again, blurred over 4 tiles instead of 5.
  VariationMask(thebmp, radius, 5, 4, bInvertMAsk, bDownsample);
}

void TBEMask::GetFromBMPContrast(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk,
                                 TBEMaskEqualizeMode /*bEqMode*/, bool bDownsample) {
  // Type 8 is the tile's mean gray, which the stretch then spreads over 0..255.
  VariationMask(thebmp, radius, 8, 5, bInvertMAsk, bDownsample);
}

void TBEMask::GetFromBMPToneRange(const TBitmap* thebmp, bool bProgressive, int32_t range_min, int32_t range_max,
                                  int32_t radius, bool bInvertMAsk, TBEMaskEqualizeMode bEqMode, bool bDownsample) {
  if (FormatIndex(thebmp) > 3) return;
  TBitmap map;
  WorkingGray(map, *thebmp, bDownsample, false);
  // The gray copy becomes the selection of the range; each tile then counts its selected share.
  TBEMask range;
  const TbeBGRAboolArray bgr{true, true, true, false};
  // The selection is made without inversion, which is left to TakeToneMap at the end.
  if (bProgressive) range.GetFromBMPThreshold_Gray(&map, range_min, range_max, bgr, false, eqm_None);
  else range.GetFromBMPThreshold(&map, range_min, range_max, bgr, false, eqm_None);
  range.Saveto8bitBMP(map);
  int32_t ts = 1;
  // Type 7 averages w / 255, so a partly selected pixel counts in part. A tile with a quarter of
  // its pixels at 255 and the rest at 0 gets 64.
  PaintMap(map, *thebmp, radius, 7, false, 3.2, ts);
  if (bDownsample) ToPictureSize(map, *thebmp);
  TakeToneMap(map, bInvertMAsk, bEqMode);
}

void TBEMask::GetFromBMPLocalThreshold(const TBitmap* thebmp, int32_t radius, bool bInvertMAsk,
                                       TBEMaskEqualizeMode /*bEqMode*/, bool /*bDownsample*/) {
  if (FormatIndex(thebmp) > 3) return;
  TBitmap map;
  // Kept at full size, so the map lines up with the picture without resizing.
  WorkingGray(map, *thebmp, false, false);
  int32_t ts = 1;
  PaintMap(map, *thebmp, radius, 9, false, 1, ts);
  CombineWithPicture(map, *thebmp, PixelMean, [bInvertMAsk](int32_t v, int32_t w) {
    // The difference is relative to the brightness, so the same step weighs more in dark areas: v
    // 100 against w 50 gives 50 / 151 * 255, or 84. The + 1 avoids dividing by zero when both are
    // 0.
    const uint8_t r = RoundByte(std::abs(v - w) / static_cast<double>(w + v + 1) * 255.0);
    return bInvertMAsk ? static_cast<uint8_t>(255 - r) : r;
  });
  TakeToneMap(map, false, eqm_None);
}

void TBEMask::GetFromBMPToneMapped(const TBitmap* thebmp, int32_t radius, int32_t amount, bool bInvertMAsk,
                                   TBEMaskEqualizeMode /*bEqMode*/, bool bDownsample) {
  // Tested here as well, since BE_GetToneMap would merely return and an empty map would be loaded.
  if (FormatIndex(thebmp) > 3) return;
  TBitmap map;
  BE_GetToneMap(thebmp, map, radius, amount, bInvertMAsk, bDownsample);
  TBEMask fresh;
  fresh.LoadFrom8bitBMP(&map);
  // The mask keeps its placement here, while TakeToneMap moves it to (0, 0).
  TakeValues(fresh, fX1, fY1);
}

void TBEMask::GetFromBMPToneMapped_DiscreteZones(const TBitmap* thebmp, int32_t zonescount, bool /*bInvertMAsk*/,
                                                 TBEMaskEqualizeMode /*bEqMode*/) {
  if (FormatIndex(thebmp) > 3) return;
  TBitmap map;
  BE_GetToneMap_DiscreteZones(thebmp, map, zonescount, false);
  TBEMask fresh;
  fresh.LoadFrom8bitBMP(&map);
  // Placement is kept, as in GetFromBMPToneMapped.
  TakeValues(fresh, fX1, fY1);
}
