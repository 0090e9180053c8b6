// Resizing of 8-, 24- and 32-bit bitmaps with a choice of seven reconstruction kernels:
// separable filtering, horizontal then vertical, with contributor lists computed once per
// destination column and row.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/Graphics.h"

using TFilterProc = double (*)(double);

struct TResampleFilter {
  std::string Name;
  TFilterProc Filter;
  double Support;  // radius of the kernel's non-zero part
};

double Sinc(double x);
double BoxFilter(double x);
double TriangleFilter(double x);
double HermiteFilter(double x);
double BellFilter(double x);
double SplineFilter(double x);
double Lanczos3Filter(double x);
double MitchellFilter(double x);

// 0 for v < 0, 255 for v > 255, else v.
uint8_t ClampToByte(double v);

// 0 "Box", 1 "Triangle", 2 "Hermite", 3 "Bell", 4 "B-Spline", 5 "Lanczos3", 6 "Mitchell".
extern const std::array<TResampleFilter, 7> ResampleFilters;

// Each resizes the bitmap in place to NewWidth x NewHeight with the kernel and its support.
// Any failure (a negative size, an empty source to be enlarged, no memory) raises and leaves
// the bitmap as it was.
//
// 8-bit: the palette index is filtered as a grey value; the bitmap keeps its own palette and
// takes the result through it (nearest entry). Other formats raise EInvalidGraphicOperation.
void Stretch8bit(TBitmap& bitmap, int32_t NewWidth, int32_t NewHeight, double Support, TFilterProc Kernel);
// The bitmap ends as 24 bits; blue, green and red are filtered alike.
void Stretch24bit(TBitmap& bitmap, int32_t NewWidth, int32_t NewHeight, double Support, TFilterProc Kernel);
// Blue, green, red and the fourth byte are filtered alike (no premultiplication); the bitmap
// keeps its pixel format. Below 3 pixels in either direction the Triangle kernel is used.
void Stretch32bit(TBitmap& bitmap, int32_t NewWidth, int32_t NewHeight, double Support, TFilterProc Kernel);

// A 256-entry grey palette, entry i = (i, i, i), on an 8-bit bitmap (other formats keep none).
void Bitmap_SetGrayPalette(TBitmap& bitmap);
