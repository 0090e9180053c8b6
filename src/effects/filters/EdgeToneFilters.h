// Edge finding and tonal filters of the library stand-in.
#pragma once

#include "FilterImage.h"

// Canny edges of an 8-bit picture: a Gaussian blur of Sigma, Sobel gradients, thinning to the
// local maxima across the gradient, then hysteresis: pixels whose gradient reaches High times the
// picture's strongest gradient start an edge, which grows through neighbours reaching Low times
// it. Edge pixels become 255, the rest 0. In and Out must have 1 byte per pixel.
void FLT_CannyEdgeDetector(const TFilterImage& In, const TFilterImage& Out, double Sigma, double Low, double High);

// Contrast mask, in place: the inverted brightness blurred with max(1, Sigma) is laid over the
// picture, BlendMode 0 as overlay, any other as soft light, which lifts shadows and tames
// highlights. The fourth byte of 32-bit pixels is kept.
void FLT_ContrastMaskImage(const TFilterImage& Img, uint32_t BlendMode, double Sigma);

// Brightness and contrast, in place, through one table on the colour channels: v (0..1) + Brightness,
// then an S curve around 0.5 of power exp(Contrast * (1.5 - CurvePower)) (steeper for a positive
// Contrast, flatter for a negative one). Brightness 0 and Contrast 0 change nothing.
void FLT_AdjustBrightnessContrast(const TFilterImage& Img, double Brightness, double Contrast, double CurvePower);

// Adaptive unsharp mask: detail d = pixel - Gaussian blur (sigma 1, or 2 for Mode 1); where |d|
// passes Threshold the pixel gains Amount * d, faded in over the Threshold levels above it, so low
// noise stays as it is while real detail is sharpened. Channels outside the mask keep the input.
void FLT_AdaptiveUnsharpMask(const TFilterImage& In, const TFilterImage& Out, uint32_t Threshold, double Amount,
                             uint32_t Mode, uint32_t ChannelMask);
