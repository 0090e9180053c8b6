// The Gaussian blur worker shared by the blur, the shadows, the unsharp mask and the automatic
// sharpening, and the blur of a rectangle of a grey picture.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/core/PxBitmap.h"

// Integer weights of the Gaussian of one radius, indices -100..100 stored at 0..200.
struct TPxGaussKernel {
  int32_t R = 1;  // effective radius 1..100
  std::array<double, 201> w{};
  std::array<int32_t, 201> k{};
  int32_t K(int32_t i) const { return k[static_cast<size_t>(i + 100)]; }
};
TPxGaussKernel PxMakeGaussKernel(double radius);

// One row or column of n samples, Channels interleaved at Stride bytes, filtered in place; the
// ends repeat the edge samples.
void PxGaussFilterLine(const TPxGaussKernel& K, uint8_t* Line, int32_t n, int32_t Channels, int32_t Stride);

// Blurs the whole px8g or px24RGB picture in place (others are left alone); radius <= 0 does
// nothing. Progress: rows then columns over H + W.
void PxBlurWorker(TPxBitmap* Bitmap, TObject* Sender, const TPxProgressEvent& OnProgress, double radius);

// Blurs the rectangle (corners included, clamped) of a px8g picture; the rectangle's own ends act
// as the edges.
void BlurGrayRect(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius);

// Drop shadow of the object in the rectangle (corners included) of a layer picture; Color is a
// packed RGB (red in bits 16..23). Returns the margin the shadow needs around the rectangle.
int32_t AddSoftShadowRect(TPxBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double radius, int32_t Intensity,
                          uint32_t Color, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The workers of the sharpening filters, on a whole px24RGB picture (others are left alone).
enum TPxMedFilType : uint8_t;
void PxSharpenWorker(TPxBitmap* B, int32_t Intensity, int32_t Neighbourhood, TObject* Sender,
                     const TPxProgressEvent& OnProgress);
void PxMedianFilterWorker(TPxBitmap* B, int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast,
                          int32_t Multiplier, int32_t Threshold, TPxMedFilType MedianOp, TObject* Sender,
                          const TPxProgressEvent& OnProgress);

// Third-order recursive Gaussian (1995 coefficients, mirrored ends) of a W x H float plane.
void PxRecursiveGaussBlur1995(const float* Src, float* Dst, int32_t W, int32_t H, float sigma);

// Third-order recursive Gaussian of 2002 with the 2006 boundary matrix M (right end as if the
// line went on with its last sample).
struct TPxRecursive2002 {
  double B = 1, b1 = 0, b2 = 0, b3 = 0;
  double M[3][3]{};
};
TPxRecursive2002 PxMakeRecursive2002(double sigma);
// One line of N samples x into y (may not alias); Add is added to every output.
void PxRecursive2002Line(const TPxRecursive2002& F, const double* x, double* y, int32_t N, double Add = 0);

// Saturation change of a px24RGB picture by Factor percent (100 keeps the chroma); progress
// Offset + Trunc(row / H x Weight x 100) after each row.
void PxSaturationWorker(TPxBitmap* Bm, int32_t Factor, const TPxProgressEvent& OnProgress, TObject* Sender,
                        int32_t Offset, double Weight);
