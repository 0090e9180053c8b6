// Median filter: each channel takes the middle value (index n / 2 of the n = FilterSize^2 sorted
// values) of the FilterSize x FilterSize window around the pixel (for an even size the window
// reaches one pixel further up and left), edges extended; the result is the input moved by
// FilterAmt (0..1) of the way towards that median.
//
// Dust and scratches: the same median, taken only where a pixel differs from it by more than
// Threshold in some filtered channel; there the pixel moves Amount (0..1) of the way.
#pragma once

#include "FilterImage.h"

void FLT_MedianFilterImage(const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize, double FilterAmt,
                           uint32_t ChannelMask);
void FLT_DustAndScratches(const TFilterImage& In, const TFilterImage& Out, uint32_t FilterSize, uint32_t Threshold,
                          double Amount, uint32_t ChannelMask);
