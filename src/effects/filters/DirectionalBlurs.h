// Blurs along a direction of the library stand-in. Samples are read bilinearly, edges extended;
// coordinates are top-down pixel centres and angles in radians turn counter-clockwise on screen.
// Channels outside the mask keep the input's bytes.
#pragma once

#include "FilterImage.h"

// Zoom blur: each pixel becomes the mean of samples on the segment from itself towards the centre
// (Center_X, Center_Y), of Amount (0..1) times half the distance to the centre; the centre pixel
// keeps its colour.
void FLT_ZoomBlur(const TFilterImage& In, const TFilterImage& Out, double Amount, int32_t Center_X,
                  int32_t Center_Y, uint32_t ChannelMask);

// Radial (spin) blur: each pixel becomes the mean of samples on the arc of Angle radians around
// the centre, centred on the pixel; Quality (0..1) sets how densely the arc is sampled (from one
// sample per 4 pixels of arc at 0 to 4 per pixel at 1, 2 to 256 samples).
// Only: when not null, the exclusive window {x1, y1, x2, y2} of Out worked out (the rest keeps the
// input), for a caller that shows no more of it; each pixel in it is the same as without.
void FLT_RadialBlur(const TFilterImage& In, const TFilterImage& Out, double Angle, double Quality, int32_t Center_X,
                    int32_t Center_Y, uint32_t ChannelMask, const int32_t* Only = nullptr);

// Motion blur: a Gaussian of deviation Sigma pixels along the line at Angle through each pixel
// (angle 0 along the rows), one sample per pixel out to 3 Sigma.
void FLT_MotionBlur(const TFilterImage& In, const TFilterImage& Out, double Angle, double Sigma, uint32_t ChannelMask);
