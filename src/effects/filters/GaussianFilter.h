// Gaussian blur: each channel convolved with exp(-x^2 / (2 Sigma^2)) along the rows and then the
// columns, the weights cut where they round to nothing at 1/65536 and summing to exactly 1; pixels
// beyond the edges repeat the edge pixels. Channels outside the mask keep the input's bytes.
#pragma once

#include <vector>

#include "FilterImage.h"

// Odd-length weights in units of 1/65536 summing to 65536; {65536} for Sigma <= 0.
std::vector<int32_t> FLT_GaussianWeights(double Sigma);

// In and Out have the same size and layout; they may be the same picture.
void FLT_GaussianBlurImage(const TFilterImage& In, const TFilterImage& Out, double Sigma, uint32_t ChannelMask);
