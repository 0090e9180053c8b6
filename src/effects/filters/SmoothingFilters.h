// Edge-keeping smoothing filters of the library stand-in.
#pragma once

#include "FilterImage.h"

// Bilateral filter: each filtered channel becomes the mean of the FilterSize x FilterSize window
// (radius FilterSize / 2, at least 1) weighted by the distance, exp(-d^2 / (2 (radius / 2)^2)),
// times the likeness, exp(-D^2 / (2 Sigma^2)). FilterType 0 measures D once per pixel as the largest
// difference of its filtered channels (colours move together); any other type measures D per
// channel. Edges extended. Sigma <= 0 or FilterSize < 2 copies the picture. In and Out may be the
// same picture.
void FLT_BilateralFilterImage(const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize,
                              uint32_t FilterType, double Sigma, uint32_t ChannelMask);

// Oil paint: the brightness of the (2 BrushSize + 1) squared window around each pixel is sorted
// into MaxDensity levels (at least 1, at most 256); the pixel takes the mean colour of the window's
// pixels in the most frequent level (the darkest of equals). The fourth byte of 32-bit pixels is
// kept; an 8-bit picture is its own brightness.
void FLT_OilPaint(const TFilterImage& In, const TFilterImage& Out, uint32_t BrushSize, uint32_t MaxDensity);

// Watercolour tint: a Gaussian blur of Blur_Amount, a 5 x 5 median of it that flattens washes,
// then darker pigment where the washes meet: each colour channel loses an eighth of the Sobel
// gradient magnitude of the smoothed picture's brightness. A flat picture stays as it is.
void FLT_WatercolorTint(const TFilterImage& In, const TFilterImage& Out, double Blur_Amount);
