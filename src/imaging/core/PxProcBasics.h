// The basic routines of the processing component that the image container itself calls: colour
// records, clamping, bit runs of 1-bit rows, the 1-bit threshold and ordered dither, and copies of
// platform bitmaps. They live with the container (the processing library builds on it); the rest
// of the processing component is in src/imaging/processing.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/PxPixelTypes.h"
#include "platform/Graphics.h"

class TPxBitmap;

inline TRGB BuildRGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }
inline TRGB48 BuildRGB48(uint16_t r, uint16_t g, uint16_t b) { return TRGB48{r, g, b}; }
// Packed RGBA: blue in the lowest byte, alpha in the highest.
inline uint32_t PackRGBA32(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t{b} | (uint32_t{g} << 8) | (uint32_t{r} << 16) | (uint32_t{a} << 24);
}
inline int32_t IntMin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t IntMax(int32_t a, int32_t b) { return a > b ? a : b; }
inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int32_t ClampInt(int32_t value, int32_t min, int32_t max) {
  return value <= min ? min : value < max ? value : max;
}
inline int32_t ClampWord(int32_t v) { return v < 0 ? 0 : v < 65536 ? v : 65535; }
// The smallest integer not below x, and the largest not above it.
int32_t CeilingToInt(double x);
int32_t FloorToInt(double x);
// Lowest and third byte exchanged (a platform colour to packed RGB and back); the fourth cleared.
inline uint32_t ColorSwapRedBlue(uint32_t v) { return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF); }
// A platform colour, system colours resolved, as a TRGB (red from the colour's lowest byte).
void ColorToRGBTriple(TColor Color, TRGB& out);
// Exchanges the first and third byte of each of Count 3-byte pixels.
void SwapRBInPlace(uint8_t* Row, int32_t Count);
// Copies Count 3-byte pixels with their first and third bytes exchanged (RGB to BGR and back).
// Src and Dest may be the same row; otherwise they must not overlap.
void SwapRBCopy(const uint8_t* Src, uint8_t* Dest, int32_t Count);

// Copies BitCount bits (most significant bit of each byte first) from Src at bit SrcBit to Dest at
// bit DestBit. The destination bits around the run keep their values; no source byte at or past
// SrcByteCount is read. Nothing happens for BitCount < 1 or a negative bit position.
void CopyBitRun(uint8_t* Dest, const uint8_t* Src, int32_t DestBit, int32_t SrcByteCount, int32_t BitCount,
                int32_t SrcBit);

// The 256-bin grey histogram of the whole picture (any format): grey by the global coefficients;
// px8g by the value itself; px1g counts black in bin 0 and white in bin 1.
void GreyHistogram(TPxBitmap* Source, uint32_t* Histogram);
// Writes a 1-bit version of Source (any format) into Dest (px1g, Source's size): a bit is set
// where the pixel's grey is at least Threshold; -1 takes the grey of the average colour, -2 the
// maximum-entropy threshold of the grey histogram. A 1-bit Source is copied. Progress after each
// row.
void ThresholdTo1Bit(TPxBitmap* Source, TPxBitmap* Dest, int32_t Threshold, const TPxProgressEvent& OnProgress = {},
                     TObject* Sender = nullptr);
// A px24RGB picture replaced by its 1-bit threshold; other formats are left alone.
void ThresholdTo1BitInPlace(TPxBitmap* Bitmap, int32_t Threshold, const TPxProgressEvent& OnProgress = {},
                            TObject* Sender = nullptr);
// A px24RGB picture replaced by its 8 x 8 ordered dither (pixels with every channel at 251 or more
// stay white); other formats are left alone. Progress trunc((y + 1) * 100 / (H + 0.5)) after row y.
void OrderedDitherTo1Bit(TPxBitmap* Bitmap, const TPxProgressEvent& OnProgress = {}, TObject* Sender = nullptr);
// The 8 x 8 ordered-dither matrix, indexed [x mod 8][y mod 8].
extern const uint8_t PxBayerMatrix[8][8];

std::unique_ptr<TBitmap> CloneTBitmap(TBitmap* Bitmap);
// Dest becomes a copy of Source (reset to 1 x 1 in Source's format first when they differ).
void CopyTBitmapRaw(TBitmap* Source, TBitmap* Dest);
// Expands a 1-bit platform bitmap into a 24-bit one (black and white), created when Dest is empty.
void TBitmap1BitTo24Bit(const std::unique_ptr<TBitmap>& Source, std::unique_ptr<TBitmap>& Dest);
