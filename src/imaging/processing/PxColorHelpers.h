// Small colour and pixel routines of the processing component used across the image library:
// packing, numbers, the HSL and HSV models, the nearest palette entry, quarter turns, picture
// comparison and the 1-bit expansion table. The least of them (BuildRGB, IntMin, ClampByte and
// their family) live with the container in imaging/core/PxProcBasics.h, included here.
//
// Packed RGB is 0x00RRGGBB (blue lowest); a platform colour (TColor) is 0x00BBGGRR.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxProcBasics.h"

// ---- packing ----
// The record forms with an output argument.
inline void BuildRGB(uint8_t r, uint8_t g, uint8_t b, TRGB& out) { out = TRGB{b, g, r}; }
inline void BuildRGB48(uint16_t r, uint16_t g, uint16_t b, TRGB48& out) { out = TRGB48{r, g, b}; }
inline uint32_t PackFourBytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t{a} | (uint32_t{b} << 8) | (uint32_t{c} << 16) | (uint32_t{d} << 24);
}
// A platform colour (red lowest).
inline TColor RGBToColorValue(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t{r} | (uint32_t{g} << 8) | (uint32_t{b} << 16);
}
// The colour, system colours resolved, as packed RGBA with the given alpha.
uint32_t ColorToPackedRGBA(TColor Color, uint8_t Alpha);
inline bool SameRGB(uint32_t a, uint32_t b) { return ((a ^ b) & 0x00FFFFFF) == 0; }
inline uint32_t PackRGB(const TRGB& c) { return uint32_t{c.b} | (uint32_t{c.g} << 8) | (uint32_t{c.r} << 16); }
inline TRGB UnpackRGB(uint32_t v) {
  return TRGB{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}
// Grey level of a packed RGB value with the global grey weights.
int32_t PackedRGBToGray(uint32_t Packed);

// ---- numbers ----
inline double MinReal(double a, double b) { return a < b ? a : b; }
inline double MaxReal(double a, double b) { return a > b ? a : b; }
inline uint64_t IntMin64(uint64_t a, uint64_t b) { return a < b ? a : b; }
inline void SwapInt(int32_t& a, int32_t& b) {
  const int32_t t = a;
  a = b;
  b = t;
}
inline void SwapByte(uint8_t& a, uint8_t& b) {
  const uint8_t t = a;
  a = b;
  b = t;
}
inline void ExchangeDoubles(double& a, double& b) {
  const double t = a;
  a = b;
  b = t;
}
inline void OrderRectCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  if (x1 > x2) SwapInt(x1, x2);
  if (y1 > y2) SwapInt(y1, y2);
}
void MaxMin3(int32_t a, int32_t b, int32_t c, int32_t& Max, int32_t& Min);

// ---- colour models ----
// H, S and L in 0..1.
void RGBToHSLValues(uint32_t Packed, double& H, double& S, double& L);
void HSLValuesToRGB(TRGB& out, double H, double S, double L);
// H 0..359, S and V 0..99.
void RGBToHSV99(int32_t& H, int32_t& S, int32_t& V, uint32_t Packed);
void HSV99ToRGB(TRGB& out, int32_t H, int32_t S, int32_t V);

// ---- pictures ----
// Entry with the smallest sum of absolute channel differences (the first of equals); 0 for an
// empty palette.
int32_t NearestPaletteIndex(const TRGB* Palette, int32_t Count, uint32_t Packed);

// Dest := Source turned a quarter clockwise or counter-clockwise, in Source's pixel format (every
// format, palette copied); Source's alpha channel is not turned. Each name serves any format;
// the 24 and 8 tell what their callers hand them.
void Rotate90Clockwise24(TPxBitmap* Source, TPxBitmap* Dest);
void Rotate90Clockwise8(TPxBitmap* Source, TPxBitmap* Dest);
void Rotate90CounterClockwise24(TPxBitmap* Source, TPxBitmap* Dest);
void Rotate90CounterClockwise8(TPxBitmap* Source, TPxBitmap* Dest);
void PxQuarterTurn(TPxBitmap* Source, TPxBitmap* Dest, bool Clockwise);
// Dest := Source with its rows made columns in one pass, mirrored across as asked: destination
// (x, y) is source (MirrorX ? W - 1 - y : y, MirrorY ? H - 1 - x : x). The quarter turns are two
// of the four; no mirror is the transpose, both the transverse. Alpha as PxQuarterTurn.
void PxTransposeTurn(TPxBitmap* Source, TPxBitmap* Dest, bool MirrorX, bool MirrorY);
// Bitmap takes Result's pixels and palette (as AssignImage, keeping its alpha channel), by moving
// the storage when both are plain memory pictures.
void PxTakeImage(TPxBitmap* Bitmap, TPxBitmap* Result);
// Source turned half a turn into Dest (rows reversed, each row mirrored).
void PxHalfTurn(TPxBitmap* Source, TPxBitmap* Dest);

// Every pixel of a px24RGB picture whose alpha is 0 gets the packed colour.
void SetColorWhereTransparent(TPxBitmap* Bitmap, uint32_t Packed);
// Same size, same presence of an alpha channel, every row (padding included) and alpha row equal.
bool PxCompareBitmaps(TPxBitmap* a, TPxBitmap* b);

// Entry b: eight 3-byte pixels for the bits of b from the highest down, 255s for a set bit. Filled
// at compile time already; Build1BitExpansionTable fills it again.
using TPx1BitExpansionTable = std::array<std::array<uint8_t, 24>, 256>;
extern TPx1BitExpansionTable Px1BitExpansionTable;
void Build1BitExpansionTable();
