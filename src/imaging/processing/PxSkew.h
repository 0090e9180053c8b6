// Skew of scanned documents: a Hough transform of the picture's black points restricted to
// near-horizontal lines.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"

// The tilt in degrees of the strongest line of a 1-bit picture's black points (positive when
// lines descend to the right). 0 for other formats, a Precision outside 0.1 .. 1 (after
// truncation to tenths), an AngleRange outside 0 .. 180, or when no line is found.
double HoughSkew(TPxBitmap* Bitmap, const TPxProgressEvent& OnProgress, TObject* Sender, int32_t AngleRange,
                 double Precision);
// Reduces Bitmap (unchanged) to black points: edges of a colour picture, the pixels of a 1-bit
// one (or its edges with EdgeDetect), at ResampleWidth when it is 1 or more and not the width;
// then HoughSkew.
double SkewPrepare(TPxBitmap* Bitmap, int32_t ResampleWidth, int32_t AngleRange, const TPxProgressEvent& OnProgress,
                   TObject* Sender, bool EdgeDetect, double Precision);
