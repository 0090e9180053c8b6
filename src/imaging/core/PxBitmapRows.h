// Row helpers shared by the container's conversions and the routines that read pixels of any
// format as colours.
#pragma once

#include <cstdint>

#include "imaging/core/PxPixelTypes.h"

class TPxBitmap;

// The row length rule in 64 bits throughout: the shared rule multiplies width by bits per pixel in
// 32 bits, which wraps for very wide pictures and would give a too short row.
int64_t PxRowLen64(int32_t Width, int32_t BitCount, int32_t Alignment);

// The grey weights of the global settings, read once per operation.
struct TPxGreyWeights {
  int32_t r = 21, g = 71, b = 8;
  static TPxGreyWeights Current();
  int32_t Grey(int32_t R, int32_t G, int32_t B) const { return (R * r + G * g + B * b) / 100; }
};

// Count CMYK pixels (inverted) to B, G, R, and back; through the global colour conversion hook
// when one is installed, otherwise by the plain formulas.
void PxCMYKRowToBGR(const uint8_t* Src, uint8_t* Dest, int32_t Count);
void PxBGRRowToCMYK(const uint8_t* Src, uint8_t* Dest, int32_t Count);

// Width pixels of a row of format PF (palette from Bmp for px8p) as B, G, R into Dest.
// px32f samples are clamped to 0..1 first.
void PxRowToBGR(const TPxBitmap* Bmp, TPxPixelFormat PF, const uint8_t* Row, int32_t Width, uint8_t* Dest);

// Whether Bmp has an alpha channel with a pixel less than fully opaque: an opaque channel gives
// the picture no transparency a save or a view must keep.
bool PxAlphaNotOpaque(const TPxBitmap& Bmp);

// Truncated sample scaled to Max, clamped to 0..Max (px32f values outside 0..1 never wrap).
inline int32_t PxFloatToLevel(float v, int32_t Max) {
  const double s = static_cast<double>(v) * Max;
  return s >= Max ? Max : s > 0 ? static_cast<int32_t>(s) : 0;
}
