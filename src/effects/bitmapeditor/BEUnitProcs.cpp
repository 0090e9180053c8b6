/*
 * Supplies the bitmap editor's shared helpers for tone curves, pixel access, copying, autocrop,
 * gray conversion and zone tables. A preset curve starts as a list of control points, becomes a
 * spline in a store shared by all threads, and is read back through the float evaluators; the
 * vintage point lists skip that store and go straight to the caller. Routines that walk pixels
 * first reduce the pixel format to a small index, give up on formats they cannot address, and then
 * step along scan lines by bytes per pixel. Pixels in memory run blue, green, red, while a TColor
 * keeps red in its low byte.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "BEClassesLibrary.h"
#include "imaging/core/ColorSpaces.h"
#include "imaging/core/ParallelRows.h"

// ------------------------------------------------------------------ preset curves

namespace {

using Pts = TRGBCurves_DoublePointsarray;

void Set(Pts& p, std::initializer_list<TRGBCurves_doublePoint> v) { p.assign(v.begin(), v.end()); }

// One spline per preset, at the position given by the preset's TBE_PresetCurve value.
struct TPresetSplines {
  std::array<TRGBCurves_DSplinevector, BE_PresetCurveCount> Splines;
};

// Built once, by the first thread that needs them; read-only afterwards.
const TPresetSplines& Presets() {
  static std::once_flag once;
  static TPresetSplines* presets = nullptr;
  // Callers that arrive during the build wait here until it ends. If a step throws, the flag stays
  // unset and a later call builds again.
  std::call_once(once, [] {
    static TPresetSplines store;
    using Fill = void (*)(Pts&);
    // The order must follow TBE_PresetCurve, because Eval and BE_PresetSpline cast the enum to an
    // index: a swapped pair would silently exchange two curves. Raising BE_PresetCurveCount
    // without adding an entry leaves a null pointer at the end, which the loop would call.
    const std::array<Fill, BE_PresetCurveCount> fills{
        BE_StrongDecontrast_CurvePoints, BE_StrongContrast_CurvePoints, BE_UnlinearContrastDown_CurvePoints,
        BE_UnlinearContrastUp_CurvePoints, BE_DarkenShadows_CurvePoints, BE_LightenHilights_CurvePoints,
        BE_LiftShadows_CurvePoints, BE_FlashMedium_CurvePoints, BE_FlashStrong_CurvePoints,
        BE_ReduceHilights_CurvePoints, BE_FlashSoft_CurvePoints};
    // One buffer serves all the curves, since each fill replaces the whole list through Set.
    Pts scratch;
    for (size_t i = 0; i < fills.size(); ++i) {
      fills[i](scratch);
      RGBCurves_SplineFromPoints(store.Splines[i], scratch);
    }
    presets = &store;
  });
  return *presets;
}

// Both x and the result are on the 0 to 255 scale of the control points. Nothing is clamped here,
// so a caller that needs a byte must limit the value itself.
float Eval(TBE_PresetCurve c, float x) {
  return static_cast<float>(RGBCurves_SplineValue(Presets().Splines[static_cast<size_t>(c)], x));
}

// Weighted mean of two flash curves, where medium is the share of the medium one. With a share of
// 0.25, curve values of 200 and 240 give 50 + 180 = 230.
float FlashMix(float medium, float x) {
  return medium * BE_FlashMedium_Curve(x) + (1 - medium) * BE_FlashStrong_Curve(x);
}

}  // namespace

// The reference points into the static store, so it stays valid after the call. Curve is not range
// checked.
const TRGBCurves_DSplinevector& BE_PresetSpline(TBE_PresetCurve Curve) {
  return Presets().Splines[static_cast<size_t>(Curve)];
}

// Each pair is input then output, with inputs ascending. This curve is flat in the middle: inputs
// 96 to 192 are squeezed into outputs 122 to 144, while the steep ends take up the rest of the
// range.
void BE_StrongDecontrast_CurvePoints(Pts& p) {
  Set(p, {{0, 0}, {18, 64}, {32, 90}, {64, 112}, {96, 122}, {128, 128}, {192, 144}, {224, 160}, {247, 192},
          {251, 224}, {255, 255}});
}
// The opposite shape: inputs 96 to 160 are spread over outputs 32 to 224, and both ends are
// pressed towards black and white.
void BE_StrongContrast_CurvePoints(Pts& p) {
  Set(p, {{0, 0}, {32, 4}, {64, 8}, {96, 32}, {112, 64}, {128, 128}, {144, 192}, {160, 224}, {192, 250},
          {224, 253}, {255, 255}});
}
void BE_UnlinearContrastDown_CurvePoints(Pts& p) {
  Set(p, {{0, 0}, {30.2698, 58.9082}, {127.5, 127.5}, {205.468, 171.076}, {255, 255}});
}
void BE_UnlinearContrastUp_CurvePoints(Pts& p) {
  Set(p, {{0, 0}, {23.6293, 16.009}, {74.8263, 51.4574}, {123.069, 126.928}, {178.205, 216.121}, {233.34, 246.996},
          {255, 255}});
}
void BE_DarkenShadows_CurvePoints(Pts& p) {
  Set(p, {{0, 0}, {29.6918, 8.25}, {59.3836, 24.75}, {93.4418, 57.75}, {153.699, 153}, {170.291, 171}, {192, 192},
          {217, 217}, {255, 255}});
}
void BE_LightenHilights_CurvePoints(Pts& p) {
  Set(p, {{0, 0}, {22.7055, 23.25}, {38.4247, 39.75}, {65.4966, 65.25}, {96.9349, 99}, {134, 163}, {172, 214},
          {205, 238}, {255, 255}});
}
void BE_LiftShadows_CurvePoints(Pts& p) {
  Set(p, {{0, 0}, {14.8459, 35.25}, {28.8185, 69.75}, {58.5103, 131.25}, {93.4418, 185.25}, {114.401, 204.75},
          {137.979, 216.75}, {184.655, 228.48}, {255, 255}});
}
// Full white is already reached at input 205.775 and held to the end; the strong version below
// gets there at 154.209.
void BE_FlashMedium_CurvePoints(Pts& p) {
  Set(p, {{0, 0}, {10.8301, 23.2826}, {26.583, 63.1957}, {45.2896, 113.087}, {64.9807, 155.217}, {205.775, 255},
          {255, 255}});
}
void BE_FlashStrong_CurvePoints(Pts& p) {
  Set(p, {{0, 0}, {31.2451, 103.291}, {54.4269, 151.709}, {154.209, 255}, {255, 255}});
}
// Works on far more than the bright end: 136 drops to 10 and 189.486 to about 62, and of the
// listed points just the two ends keep their values.
void BE_ReduceHilights_CurvePoints(Pts& p) { Set(p, {{0, 0}, {136, 10}, {189.486, 61.9626}, {255, 255}}); }
void BE_FlashSoft_CurvePoints(Pts& p) {
  Set(p, {{0, 0}, {32.9032, 58.6981}, {66.7204, 132.792}, {106.935, 192.453}, {160, 217}, {255, 255}});
}

// The vintage lists come as one master list and three channel lists, in the order rgb, r, g, b.
// ApplyLook depends on this order when it passes them on.
void BE_Vintage_CrossProcess_CurvePoints(Pts& rgb, Pts& r, Pts& g, Pts& b) {
  Set(rgb, {{0, 0}, {45.63, 37.17}, {209.37, 217.83}, {255, 255}});
  Set(r, {{0, 0}, {60.84, 47.49}, {187, 213.70}, {255, 255}});
  Set(g, {{0, 0}, {158.37, 168.28}, {255, 255}});
  Set(b, {{0, 0}, {36.68, 55.75}, {192.37, 157.96}, {255, 255}});
}
// The master list ends at 230.71, which holds white below 255. The red list starts at 9.84 and
// ends at 237.41, so inputs beyond those points are left to the curve code.
void BE_Vintage_1977_CurvePoints(Pts& rgb, Pts& r, Pts& g, Pts& b) {
  Set(rgb, {{0, 0}, {7.16, 34.07}, {34, 57.81}, {73.37, 92.92}, {122.58, 138.34}, {216.31, 225.66}, {255, 230.71}});
  Set(r, {{9.84, 0}, {33.11, 32.00}, {104.64, 115.36}, {131.90, 152.80}, {163.55, 184.17}, {194.33, 228.69},
          {237.41, 255}});
  Set(g, {{0, 0}, {49.24, 40.48}, {112.55, 92.08}, {139, 125}, {217.19, 208.45}, {255, 255}});
  Set(b, {{0, 0}, {35.17, 42.5}, {86.17, 85}, {255, 255}});
}
// The master list runs from 13.42 to 245.71, which lifts black and lowers white for a faded look.
void BE_Vintage_Nashville_CurvePoints(Pts& rgb, Pts& r, Pts& g, Pts& b) {
  Set(rgb, {{0, 13.42}, {23.26, 36.13}, {51.89, 64.01}, {110.05, 122.85}, {160.16, 177.57}, {219.21, 218.87},
            {255, 245.71}});
  Set(r, {{0, 0}, {43.97, 33.39}, {116.95, 143.69}, {157, 189}, {186.41, 229.70}, {218.95, 255}});
  Set(g, {{0, 15.18}, {25.95, 25.81}, {58.03, 56.67}, {89.69, 98.15}, {118.11, 132.15}, {157.40, 178.10}, {255, 255}});
  Set(b, {{0, 0}, {29, 24}, {65.95, 68.81}, {106.47, 114.60}, {136, 152.79}, {167.95, 170}, {205.79, 177.57},
          {239.17, 204.41}, {255, 255}});
}
void BE_Vintage_xpro_CurvePoints(Pts& rgb, Pts& r, Pts& g, Pts& b) {
  Set(rgb, {{0, 0}, {38.69, 31.37}, {71.22, 55.65}, {167.07, 183.16}, {255, 255}});
  Set(r, {{0, 0}, {84.41, 79.94}, {167, 170}, {217.19, 237.80}, {255, 255}});
  Set(g, {{0, 0}, {88, 72}, {175.86, 178.10}, {215.43, 217.56}, {255, 255}});
  Set(b, {{0, 0}, {108, 109}, {185.53, 155.83}, {220.71, 174.05}, {242.69, 204.41}, {255, 255}});
}
void BE_Vintage_walden_CurvePoints(Pts& rgb, Pts& r, Pts& g, Pts& b) {
  Set(rgb, {{0, 0}, {69, 53}, {133.66, 151.79}, {255, 255}});
  Set(r, {{0, 0}, {112.55, 117.38}, {184.66, 184.17}, {231.26, 255}});
  Set(g, {{0, 0}, {46, 73}, {130, 149}, {239.17, 255}});
  Set(b, {{0, 0}, {122.22, 166.96}, {182.90, 202.38}, {204.88, 234.76}, {255, 255}});
}

float BE_DarkenShadows_Curve(float x) { return Eval(pc_DarkenShadows, x); }
float BE_LightenHilights_Curve(float x) { return Eval(pc_LightenHilights, x); }
float BE_UnlinearContrastUp_Curve(float x) { return Eval(pc_UnlinearContrastUp, x); }
float BE_UnlinearContrastDown_Curve(float x) { return Eval(pc_UnlinearContrastDown, x); }
float BE_FlashSoft_Curve(float x) { return Eval(pc_FlashSoft, x); }
float BE_FlashMedium_Curve(float x) { return Eval(pc_FlashMedium, x); }
float BE_FlashStrong_Curve(float x) { return Eval(pc_FlashStrong, x) * 1.0f; }
// The number in these names is the medium curve's share in percent, so a smaller one leans further
// towards the strong curve.
float BE_FlashMix25_Curve(float x) { return FlashMix(0.25f, x); }
float BE_FlashMix35_Curve(float x) { return FlashMix(0.35f, x); }
float BE_FlashMix55_Curve(float x) { return FlashMix(0.55f, x); }
float BE_FlashMix72_Curve(float x) { return FlashMix(0.72f, x); }
float BE_FlashMix80_Curve(float x) { return FlashMix(0.8f, x); }
float BE_ReduceHilights_Curve(float x) { return Eval(pc_ReduceHilights, x); }

// ------------------------------------------------------------------ unit procedures

void BE_PixelFormatToIndex(uint8_t& index, const TBitmap& bitmap) {
  // Index 4 stands for every format the pixel loops cannot address; callers test for an index
  // above 3 and stop.
  switch (bitmap.PixelFormat()) {
    case pf8bit: index = 0; break;
    case pf16bit: index = 1; break;
    case pf24bit: index = 2; break;
    case pf32bit: index = 3; break;
    default: index = 4; break;
  }
}

// lastChannel is inclusive, so loops run while c <= lastChannel. On 32 bits without alpha the step
// is still 4 bytes but the last channel is 2, which leaves the fourth byte alone. An index above 3
// leaves both outputs as they were.
void BE_GetBytesPerPixel(int32_t& bytesPerPixel, int32_t& lastChannel, uint8_t index, bool withAlpha) {
  switch (index) {
    case 0: bytesPerPixel = 1; lastChannel = 0; break;
    case 1: bytesPerPixel = 2; lastChannel = 1; break;
    case 2: bytesPerPixel = 3; lastChannel = 2; break;
    case 3: bytesPerPixel = 4; lastChannel = withAlpha ? 3 : 2; break;
    default: break;
  }
}

// The results are inclusive corners. For a width of 100, Left -5 and Right 100 become 0 and 99. A
// rectangle wholly outside comes back inverted, for example 120 to 99, so callers must be ready
// for x2 < x1 or y2 < y1.
void BE_ClipEditRect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const TRect& rect, int32_t width,
                     int32_t height) {
  x1 = std::max(0, rect.Left);
  y1 = std::max(0, rect.Top);
  x2 = std::min(width - 1, rect.Right);
  y2 = std::min(height - 1, rect.Bottom);
}

// Counts whole tiles and drops partial ones at the right and bottom: 100 x 50 with 30 x 20 tiles
// gives 2 rows of 3, so 6.
int32_t BE_GetTilesCount(int32_t width, int32_t height, int32_t tileW, int32_t tileH) {
  if (tileW < 1 || tileH < 1) return 0;
  return (height / tileH) * (width / tileW);
}

void BE_CopyTile(TBitmap& source, TBitmap& dest, int32_t tileW, int32_t tileH, int32_t n) {
  if (tileW < 1 || tileH < 1) return;
  // Tiles are numbered from 0, row by row. With 3 per row, n = 4 is row 1, column 1. The minimum
  // of 1 keeps the division below defined when the source is narrower than a tile.
  const int32_t perRow = std::max(1, source.Width() / tileW);
  const int32_t row = n / perRow, col = n % perRow;
  dest.SetPixelFormat(source.PixelFormat());
  dest.SetSize(tileW, tileH);
  dest.Canvas()->CopyRect(Rect(0, 0, tileW, tileH), *source.Canvas(),
                          Rect(col * tileW, row * tileH, (col + 1) * tileW, (row + 1) * tileH));
}

// Makes palette entry i the gray i, so that an 8-bit pixel's byte is also its brightness.
void BE_SetGrayPalette(TBitmap& bitmap) {
  std::vector<TRGBQuad>& pal = bitmap.Palette();
  pal.resize(256);
  for (size_t i = 0; i < 256; ++i) {
    pal[i].rgbBlue = pal[i].rgbGreen = pal[i].rgbRed = static_cast<uint8_t>(i);
    pal[i].rgbReserved = 0;
  }
}

// Copies the part of rect that lies inside source, with rect's right and bottom taken as
// inclusive. A rectangle that covers the whole picture takes a faster path.
void BE_CopyBitmapRect(TBitmap& dest, const TBitmap& source, const TRect& rect) {
  int32_t x1, y1, x2, y2;
  BE_ClipEditRect(x1, y1, x2, y2, rect, source.Width(), source.Height());
  if (x1 == 0 && y1 == 0 && x2 == source.Width() - 1 && y2 == source.Height() - 1) {
    // The copy would change nothing, and reallocating dest would discard the very pixels to be
    // read.
    if (&dest == &source) return;
    // Assign's copy, with the rows spread over the cores: a fresh buffer's pages are first
    // touched by many threads at once, and the copy runs at several cores' bandwidth.
    dest.AllocateForOverwrite(source.Width(), source.Height(), source.PixelFormat());
    dest.Palette() = source.Palette();
    dest.Transparent = source.Transparent;
    dest.TransparentColor = source.TransparentColor;
    if (const uint8_t* s = source.Bits()) {
      // One row length serves both buffers, which holds because dest was just allocated with the
      // same size and format.
      const auto row = static_cast<size_t>(source.RowBytes());
      uint8_t* d = dest.Bits();
      ParallelRows(source.Height(), 64, [&](int32_t first, int32_t last) {
        std::memcpy(d + static_cast<size_t>(first) * row, s + static_cast<size_t>(first) * row, static_cast<size_t>(last - first) * row);
      });
    }
    dest.Changed();
    return;
  }
  // Format and palette are set while there are no pixels, and the buffer is then made at its final
  // size. On this path dest must not be source, as its pixels are dropped here before being read.
  dest.SetSize(0, 0);
  dest.SetPixelFormat(source.PixelFormat());
  if (source.PixelFormat() == pf8bit) BE_SetGrayPalette(dest);
  dest.SetSize(std::max(0, x2 - x1 + 1), std::max(0, y2 - y1 + 1));
  uint8_t index;
  BE_PixelFormatToIndex(index, source);
  if (index > 3 || dest.Empty()) return;
  int32_t bpp = 0, last = 0;
  // Leaves out the fourth byte of 32-bit pixels, so it stays as SetSize left it; the whole-picture
  // path copies it too.
  BE_GetBytesPerPixel(bpp, last, index, false);
  for (int32_t y = y1; y <= y2; ++y) {
    const auto* s = static_cast<const uint8_t*>(source.ScanLine(y)) + x1 * bpp;
    auto* d = static_cast<uint8_t*>(dest.ScanLine(y - y1));
    for (int32_t x = x1; x <= x2; ++x, s += bpp, d += bpp)
      for (int32_t c = 0; c <= last; ++c) d[c] = s[c];
  }
}

bool BE_PointInBitmap(const TPoint& point, const TBitmap* bitmap) {
  return bitmap && point.X >= 0 && point.X < bitmap->Width() && point.Y >= 0 && point.Y < bitmap->Height();
}

// Gives one tightly packed row per scan line, with the fourth byte of 32-bit pixels included. An
// unsupported format leaves the array untouched.
void BE_BitmapToByteArray(TbeMaskarray& array, const TBitmap& bitmap) {
  uint8_t index;
  BE_PixelFormatToIndex(index, bitmap);
  if (index > 3) return;
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, index, true);
  const size_t len = static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bpp);
  array.assign(static_cast<size_t>(bitmap.Height()), {});
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const auto* s = static_cast<const uint8_t*>(bitmap.ScanLine(y));
    array[static_cast<size_t>(y)].assign(s, s + len);
  }
}

// The reverse of BE_BitmapToByteArray. The bitmap's current format decides how the bytes are read,
// so it must be set beforehand.
void BE_ByteArrayToBitmap(TBitmap& bitmap, const TbeMaskarray& array) {
  uint8_t index;
  BE_PixelFormatToIndex(index, bitmap);
  if (index > 3) return;
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, index, true);
  // The first row sets the width for all: 7 bytes at 3 per pixel make 2 pixels and the odd byte is
  // dropped. Later rows that are shorter fill only their left part, and longer ones are cut. An
  // empty array gives an empty bitmap.
  const size_t len = array.empty() ? 0 : array[0].size();
  bitmap.SetSize(static_cast<int32_t>(len / static_cast<size_t>(bpp)), static_cast<int32_t>(array.size()));
  const size_t rowLen = static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bpp);
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const auto& src = array[static_cast<size_t>(y)];
    std::copy_n(src.begin(), std::min(rowLen, src.size()), static_cast<uint8_t*>(bitmap.ScanLine(y)));
  }
}

// Trims borders of nearly even colour and returns inclusive corners. A bad tolerance, a missing or
// empty bitmap or an unsupported format leaves result unchanged.
void BE_GetAutoCropRect(const TRect& rect, const TBitmap* bitmap, int32_t tolerance, TRect& result) {
  if (tolerance < 0 || tolerance > 255 || !bitmap || bitmap->Width() < 1 || bitmap->Height() < 1) return;
  uint8_t index;
  BE_PixelFormatToIndex(index, *bitmap);
  if (index > 3) return;
  int32_t bpp = 0, last = 0;
  BE_GetBytesPerPixel(bpp, last, index, false);
  int32_t x1, y1, x2, y2;
  BE_ClipEditRect(x1, y1, x2, y2, rect, bitmap->Width(), bitmap->Height());
  // Returns the caller's own rectangle, not the clipped one, with right and bottom lowered by one:
  // 0, 0, 100, 50 becomes 0, 0, 99, 49.
  auto fallback = [&] { result = Rect(rect.Left, rect.Top, rect.Right - 1, rect.Bottom - 1); };
  if (x2 < x1 || y2 < y1) {
    fallback();
    return;
  }
  auto px = [&](int32_t x, int32_t y) { return static_cast<const uint8_t*>(bitmap->ScanLine(y)) + x * bpp; };
  auto match = [&](const uint8_t* a, const uint8_t* b) {
    for (int32_t c = 0; c <= last; ++c)
      if (std::abs(a[c] - b[c]) > tolerance) return false;
    return true;
  };
  // Each edge starts at the opposite side, so an area with no differing pixel ends with left >=
  // right and takes the fallback.
  int32_t left = x2, right = x1, top = y2, bottom = y1;
  // Every row is walked inwards to its first pixel that differs from the corner, and the outermost
  // such column wins. If content fills columns 3 to 6, left becomes 3 and right 6.
  const uint8_t* ref = px(x1, y1);
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x)
      if (!match(px(x, y), ref)) {
        left = std::min(left, x);
        break;
      }
  // The right edge is measured against the top right corner and the bottom edge against the bottom
  // right one, so borders of different colours can be trimmed.
  ref = px(x2, y1);
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x2; x >= x1; --x)
      if (!match(px(x, y), ref)) {
        right = std::max(right, x);
        break;
      }
  ref = px(x1, y1);
  for (int32_t x = x1; x <= x2; ++x)
    for (int32_t y = y1; y <= y2; ++y)
      if (!match(px(x, y), ref)) {
        top = std::min(top, y);
        break;
      }
  ref = px(x2, y2);
  for (int32_t x = x1; x <= x2; ++x)
    for (int32_t y = y2; y >= y1; --y)
      if (!match(px(x, y), ref)) {
        bottom = std::max(bottom, y);
        break;
      }
  // The test is strict, so content only one pixel wide or high also takes the fallback.
  if (left < right && top < bottom) result = Rect(left, top, right, bottom);
  else fallback();
}

void BE_ShiftPixelHSL(uint8_t& R, uint8_t& G, uint8_t& B, float dH, float dL, float dS) {
  float h, l, s;
  RGBToHSL(R, G, B, h, l, s);
  HSLToRGB(R, G, B, h + dH, l + dL, s + dS);
}

TColor BE_ColorToWeightedGray(TColor color) {
  const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  const auto gray = static_cast<uint32_t>(std::nearbyint(0.29 * r + 0.64 * g + 0.07 * b));
  // Multiplying by 65793, hex 010101, repeats the gray in all three channels. Pure green gives
  // 0.64 * 255 = 163.2, so 163 and the colour A3A3A3.
  return static_cast<TColor>(std::min(gray, 255u) * 65793u);
}

TColor BE_ColorToAverageGray(TColor color) {
  const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  return static_cast<TColor>(((r + g + b) / 3) * 65793u);
}

// Scales the pixel's three colours by one factor so that its lightness matches the reference:
// lightness 120 over 80 gives 1.5, and a channel of 60 becomes 90. A black pixel stays black, and
// the fourth byte is the pixel's own.
TbeBGRAbytearray BE_LuminanceRestore(const TbeBGRAbytearray& reference, const TbeBGRAbytearray& pixel) {
  auto L = [](const TbeBGRAbytearray& p) {
    return static_cast<int32_t>(std::nearbyint(0.3 * p[2] + 0.6 * p[1] + 0.1 * p[0]));
  };
  // Over the pixel's own lightness (at least 1, to keep the division defined): dividing by one
  // more would darken every pixel a little, even one that did not change.
  const double k = static_cast<double>(L(reference)) / std::max(L(pixel), 1);
  TbeBGRAbytearray r = pixel;
  for (size_t c = 0; c < 3; ++c) r[c] = IntToByte(static_cast<int32_t>(std::nearbyint(pixel[c] * k)));
  return r;
}

TbeLUTObjFunction BE_LUTFunctionAdapter(TbeLUTFunction Function) {
  // An empty result lets callers test for a missing function; a wrapped null would look set and
  // fail when called.
  if (!Function) return nullptr;
  return [Function](float x) { return Function(x); };
}

void BE_BitmapToMixedLum8(TBitmap& bitmap) {
  uint8_t index;
  BE_PixelFormatToIndex(index, bitmap);
  if (index != 2 && index != 3) return;
  const int32_t bpp = index == 2 ? 3 : 4;
  TBitmap gray;
  gray.SetPixelFormat(pf8bit);
  BE_SetGrayPalette(gray);
  gray.SetSize(bitmap.Width(), bitmap.Height());
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const auto* s = static_cast<const uint8_t*>(bitmap.ScanLine(y));
    auto* d = static_cast<uint8_t*>(gray.ScanLine(y));
    for (int32_t x = 0; x < bitmap.Width(); ++x, s += bpp) d[x] = RGBToMixedLum(s[2], s[1], s[0]);
  }
  // Replaced only now, because the loop reads the colour pixels to the end. The caller's bitmap is
  // 8-bit from here on.
  bitmap.Assign(gray);
}

// Splits 0 to 255 into equal zones whose neighbours share a boundary. Four zones have a step of
// 63, starts 0, 63, 126, 189 and middle values 31, 94, 157, 220.
void BE_MakeDiscreteZones(std::vector<TBE_DiscreteZone>& zones, int32_t count) {
  if (count < 1 || static_cast<size_t>(count) != zones.size())
    throw EBitmapEditorError("BE_MakeDiscreteZones: the zone count differs from the array's length");
  const auto step = static_cast<uint8_t>(255 / count);
  for (int32_t c = 0; c < count; ++c) {
    TBE_DiscreteZone& z = zones[static_cast<size_t>(c)];
    z.Range_Start = static_cast<uint8_t>(step * c);
    z.Range_End = static_cast<uint8_t>(z.Range_Start + step);
    z.Value = static_cast<uint8_t>((z.Range_Start + z.Range_End) >> 1);
  }
  // The division leaves a remainder, so the last zone is stretched to 255, from 252 in the case of
  // four. Its Value keeps the middle of the unstretched zone.
  zones.back().Range_End = 255;
}
