// The instruction-set paths of the joint bilateral filter (SmoothingFilters.h), so that tests can
// hold each one to the same bytes. The filter itself picks the fastest the processor has.
#pragma once

#include <cstdint>

#include "FilterImage.h"

enum class TBilateralPath { Plain, AVX2, AVX512 };

// Whether this processor (and this build) can run the path.
bool FLT_BilateralPathAvailable(TBilateralPath Path);

// FLT_BilateralFilterImage on the given path; an unavailable path takes the plain one.
void FLT_BilateralFilterImageOn(TBilateralPath Path, const TFilterImage& In, const TFilterImage& Out,
                                uint32_t FilterSize, uint32_t FilterType, double Sigma, uint32_t ChannelMask);

// The same, also writing each filtered byte's weighted mean before rounding (the float the byte
// is rounded from) to Quot[(y * Width + x) * BytesPerPixel + byte], so that tests can tell the sums
// apart where the rounding hides a difference. Other entries are left as they are.
void FLT_BilateralQuotients(TBilateralPath Path, const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize,
                            uint32_t FilterType, double Sigma, uint32_t ChannelMask, float* Quot);
