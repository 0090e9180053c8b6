// Colour statistics of pictures: average colours, the reference means of the standard deviation
// and the detection of two-colour pictures.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/PxBitmap.h"
#include "imaging/processing/PixoProc.h"

class TPxMask;

// Per-row integer means of each channel, then their integer mean over the rows; every pixel
// format read as 8-bit colour (16-bit samples by their high byte). An empty picture gives 128s.
void PxAverageColor(TPxBitmap* Bitmap, int32_t& R, int32_t& G, int32_t& B);
// Mean of the non-zero values of each channel of a px24RGB picture, in byte order blue, green,
// red; 0 for a channel without any (then every value of it is 0).
void CalcNonZeroChannelMeans(TPxBitmap* Bitmap, double (&Means)[3]);
// A 1-bit copy of a picture of exactly two colours, bit 0 the darker (Color0) and bit 1 the
// lighter (Color1); nullptr for one colour or more than two.
std::unique_ptr<TPxBitmap> TwoColorsTo1Bit(TPxBitmap* Bitmap, TRGB& Color0, TRGB& Color1);
// Counts of each red, green, blue and grey level (grey by the global coefficients) of a px24RGB
// picture over the rectangle x1, y1 .. x2, y2 (exclusive, limited to the picture), only where a
// non-empty Mask selects; other formats leave Hist untouched.
void CalcRGBGrayHistogram(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask* Mask,
                          THistogram& Hist);
