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
// Any format, nearest pixel, into the turned bounding box first filled with Background (as Fill
// takes it). The alpha channel is not touched.
void RotateAnyFormat(TPxBitmap* Bitmap, double Background, const TPxProgressEvent& OnProgress, double Angle);
// Bilinear or bicubic sampling into the turned bounding box.
void RotateInterpolated24(TPxBitmap* Bitmap, TColor Background, TPxAntialiasMode Mode,
                          const TPxProgressEvent& OnProgress, double Angle);
void RotateInterpolated8(TPxBitmap* Bitmap, uint8_t Background, TPxAntialiasMode Mode, double Angle);
