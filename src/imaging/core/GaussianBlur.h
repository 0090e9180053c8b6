// In-place separable Gaussian blur of 8-bit and 24-bit bitmaps in fixed-point arithmetic: weights
// in units of 1/65536, one rounding constant, edges extended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Graphics.h"

struct TGaussianKernel {
  // Taps -r .. r are used, 1 <= r <= 100.
  uint8_t r = 1;
  // Index i + 100 holds tap i, for i = -100 .. 100.
  std::array<double, 201> g{};
  std::array<int32_t, 201> w{};
};

// g[i] = exp(-(i / radius)^2 / 1.5), w[i] = g[i] * 65536 / sum(g) rounded half to even, and r
// lowered from 100 while both end weights are 0.
void MakeGaussianKernel(double radius, TGaussianKernel& Kernel);

// Blurs an 8-bit or 24-bit bitmap in place: every row, then every column. Nothing happens for a
// radius of 0 or less or for any other pixel format.
void GaussianBlurBitmap(TBitmap& bitmap, double radius);

// Convolves every row and then every column of a picture of 1 to 4 interleaved bytes per pixel
// with the same odd-length weights (units of 1/65536, each below 65536, summing to about 65536),
// edges extended, in place; each pass rounds to bytes. Stride is the byte distance between rows.
// Nothing happens for an empty picture or an even or empty weight list.
void SeparableConvolveInPlace(uint8_t* Bits, ptrdiff_t Stride, int32_t W, int32_t H, int32_t BytesPerPixel,
                              const std::vector<int32_t>& Weights);
