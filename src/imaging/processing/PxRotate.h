// Rotation of pictures by any angle in degrees, counter-clockwise as seen on screen (row 0 on
// top). The picture grows to the bounding box of the turned image; uncovered area takes the
// background. Whole quarter turns are exact.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"

// ---- three shears ----
// px24RGB by three shears after exact quarter turns (angle taken to a thousandth of a degree
// inside (-360, 360)), optionally anti-aliased; Background packed red * 65536 + green * 256 +
// blue. A picture of another format goes to Rotate1BitNearest (white background when all three
// bytes of Background are non-zero); formats other than px1g are left alone there.
void RotateByShears(TPxBitmap* Bitmap, bool AntiAlias, TObject* Sender, double Angle, uint32_t Background,
                    const TPxProgressEvent& OnProgress);
// The same for px8g and px8p pictures (alpha channels, grey pictures); others are left alone.
void RotateGrayByShears(TPxBitmap* Bitmap, bool AntiAlias, uint8_t Background, double Angle,
                        const TPxProgressEvent& OnProgress = {}, TObject* Sender = nullptr);

// ---- nearest pixel ----
// 1-bit pictures; exactly 90, -90, 270, 180 and -180 degrees turn exactly.
void Rotate1BitNearest(TPxBitmap* Bitmap, bool WhiteBackground, const TPxProgressEvent& OnProgress, TObject* Sender,
                       double Angle);
// px8g and px8p pictures; others are left alone.
void RotateByteImageNearest(TPxBitmap* Bitmap, uint8_t Background, double Angle);

// The container's service names.
inline void RotateByShears(TPxBitmap* Bitmap, bool AntiAlias, const TPxProgressEvent& OnProgress, TRGB Background,
                           double Angle) {
  RotateByShears(Bitmap, AntiAlias, nullptr, Angle,
                 (uint32_t{Background.r} << 16) | (uint32_t{Background.g} << 8) | Background.b, OnProgress);
}
inline void RotateGrayByShears(TPxBitmap* Bitmap, bool AntiAlias, uint8_t Background, const TPxProgressEvent& OnProgress,
                               double Angle) {
  RotateGrayByShears(Bitmap, AntiAlias, Background, Angle, OnProgress);
}
inline void Rotate1BitNearest(TPxBitmap* Bitmap, bool WhiteBackground, double Angle) {
  Rotate1BitNearest(Bitmap, WhiteBackground, {}, nullptr, Angle);
}

// ---- inverse mapping ----
// Any format, nearest pixel, into the turned bounding box (Round(|cos| W + |sin| H) wide) first
// filled with Background (as Fill takes it). The alpha channel is not touched.
void RotateAnyFormat(TPxBitmap* Bitmap, double Background, const TPxProgressEvent& OnProgress, double Angle);
// Source turned into Dest (allocated here in Source's format, palette copied), nearest pixel;
// whole quarter turns are exact and lose no pixel. 1-bit destinations start cleared.
void RotateNearestInto(TPxBitmap* Source, TPxBitmap* Dest, double Background, const TPxProgressEvent& OnProgress,
                       double Angle);
// Bilinear (pxrBilinear) or bicubic (pxrBicubic, cubic convolution a = -1) sampling of the
// picture padded by 3 background pixels, into its turned box less that border: W x H comes out
// Round(|sin| (H + 5) + |cos| (W + 5)) - 6 wide. Samples are truncated; a negative bicubic value
// gives its absolute value. Other modes fill the result with the background.
void RotateInterpolated24(TPxBitmap* Bitmap, TColor Background, TPxAntialiasMode Mode,
                          const TPxProgressEvent& OnProgress, double Angle);
void RotateInterpolated8(TPxBitmap* Bitmap, uint8_t Background, TPxAntialiasMode Mode, double Angle);
// Cubic convolution (a = -1) at fraction t between p0 and p1, limited to Min..Max.
double CubicInterpolate4(double pm1, double p0, double p1, double p2, double t, double Min, double Max);
