// Small conversions of the processing unit around device-independent bitmaps: YUV video frames,
// gamma correction of packed 24-bit DIBs, red and blue swaps, single bits of 1-bit rows and
// polygonal copies between platform bitmaps. (Packed DIBs themselves: PxProcGeometry.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxPixelTypes.h"
#include "platform/Graphics.h"

class TPxQuantizer;

// ---- YUV video frames ----
// FOURCC codes as a DIB's biCompression holds them (first character in the lowest byte).
constexpr uint32_t PxFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}
// Whether the code is one of the YUV layouts decoded here: I420, IYUV, YV12, YVU9, YUY2, YUNV,
// YVYU, UYVY, UYNV, cyuv, Y211, IYU1, IYU2, Y41P, CLJR.
bool IsYUVFourCC(uint32_t FourCC);
// d = (Y - 16) * 1.164; blue d + 2.018 (U - 128), green d - 0.813 (V - 128) - 0.391 (U - 128),
// red d + 1.596 (V - 128); rounded (halves to even) and clamped.
TRGB YUVToRGB(int32_t Y, int32_t U, int32_t V);
// A frame of Width x Height into Dest (px24RGB). Rows run from the top (from the bottom for Y41P
// and cyuv), the other way when TopDown says the header's height was negative. False, Dest
// unchanged, for an unknown code, a size a layout cannot hold, or planes beyond Size bytes.
bool DecodeYUVFrame(uint32_t FourCC, int32_t Width, int32_t Height, bool TopDown, const uint8_t* Pixels, size_t Size,
                    TPxBitmap* Dest);

// ---- gamma ----
// A packed DIB (header, pixels after it): every byte of the pixels of an uncompressed 24-bit DIB
// goes through the gamma table; other DIBs, and any that do not fit their Size bytes, are left
// alone.
void GammaCorrectDIB(uint8_t* DIB, size_t Size, double Gamma);

// ---- swaps (SwapRBInPlace lives with the container: imaging/core/PxProcBasics.h) ----
// Copies n 3-byte pixels, exchanging the first and third byte of each.
void CopySwapRB(uint8_t* Dest, const uint8_t* Source, int32_t n);
// Exchanges the first and third 16-bit word of n 6-byte pixels.
void SwapRB48InPlace(uint16_t* Pixels, int32_t n);
// Exchanges blue and red of n entries.
void SwapRBTriples(TRGB* Triples, int32_t n);

// ---- bits of 1-bit rows (most significant bit first) ----
inline bool GetRowBit(const uint8_t* Row, int32_t n) { return (Row[n >> 3] & (0x80 >> (n & 7))) != 0; }
inline void SetRowBit(uint8_t* Row, int32_t n, bool Value) {
  if (Value)
    Row[n >> 3] |= static_cast<uint8_t>(0x80 >> (n & 7));
  else
    Row[n >> 3] &= static_cast<uint8_t>(~(0x80 >> (n & 7)));
}

// ---- polygonal copies ----
// Points form polygons separated by a point whose X is PxMaskPolygonSeparator (0xFFFFF); each is
// filled by the even-odd rule. Nothing happens for fewer than 3 points.
// Copies the polygons' area of Source into Dest, the points' bounding box moved to (DestX, DestY);
// Dest grows when the box does not fit.
void CopyPolygonFrom(TBitmap* Source, const TPoint* Points, int32_t Count, int32_t DestX, int32_t DestY, TBitmap* Dest);
// Copies Source's area at (x, y), of the box's size, onto the points' bounding box in Dest,
// clipped by the polygons (in Dest coordinates); Dest grows to hold the box. The index after the
// last polygon.
int32_t CopyPolygonTo(TBitmap* Source, const TPoint* Points, int32_t Count, int32_t x, int32_t y, TBitmap* Dest);

// ---- row bit depths (shared by the codecs and the processing routines) ----
// Converts Width pixels of Source (SourceBits 1, 4, 8, 24 or 32) into Dest (DestBits 1, 4, 8 or
// 24). 1-bit rows hold the leftmost pixel in the most significant bit, 4-bit rows the leftmost in
// the high nibble. Quantizer maps colours to indexes (24 to 4 or 8 bits); Palette (blue, green,
// red entries) maps indexes to colours (1, 4, 8 to 24 bits). Pairs without a conversion leave Dest
// untouched. Conversions into 4 bits combine nibbles with a bitwise or: pass a cleared Dest.
// Returns the destination row length in bytes: (w + 7) div 8, (w + 1) div 2, w or 3w for 1, 4, 8
// and 24 bits, else 0.
int32_t ConvertRowBitDepth(const uint8_t* Source, uint8_t* Dest, int32_t SourceBits, const TPxQuantizer* Quantizer,
                           const TRGB* Palette, int32_t Width, int32_t DestBits);
