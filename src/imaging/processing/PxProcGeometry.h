// Geometry routines of the processing component used by the image container: mirroring, rotation,
// resampling and packed device-independent bitmaps.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/PxBitmap.h"

// Mirrors the picture (every pixel format) and then its alpha channel.
void FlipPxBitmap(TPxBitmap* Bitmap, TFlipDir Dir);

// Rotations, angles in degrees, counter-clockwise as seen on screen.
// Any format, nearest pixel, into the turned bounding box first filled with Background (as Fill
// takes it); whole quarter turns are exact. The alpha channel is not touched.
void RotateAnyFormat(TPxBitmap* Bitmap, double Background, const TPxProgressEvent& OnProgress, double Angle);
// px24RGB by three shears (optionally anti-aliased); px1g by the nearest-pixel 1-bit rotation with
// a white background when all three channels of Background are non-zero.
void RotateByShears(TPxBitmap* Bitmap, bool AntiAlias, const TPxProgressEvent& OnProgress, TRGB Background,
                    double Angle);
// The same for px8g and px8p pictures (alpha channels).
void RotateGrayByShears(TPxBitmap* Bitmap, bool AntiAlias, uint8_t Background, const TPxProgressEvent& OnProgress,
                        double Angle);
// Nearest pixel for px8g and px8p pictures, exact for 90, 180 and 270 degrees.
void RotateByteImageNearest(TPxBitmap* Bitmap, uint8_t Background, double Angle);
void Rotate1BitNearest(TPxBitmap* Bitmap, bool WhiteBackground, double Angle);
// Inverse mapping with bilinear or bicubic sampling into the turned bounding box.
void RotateInterpolated24(TPxBitmap* Bitmap, TColor Background, TPxAntialiasMode Mode,
                          const TPxProgressEvent& OnProgress, double Angle);
void RotateInterpolated8(TPxBitmap* Bitmap, uint8_t Background, TPxAntialiasMode Mode, double Angle);

// Requested size to final size: -1 follows the source's aspect ratio, 0 keeps the side, other
// negative values count as their absolute value, results below 1 become 1; with
// MaintainAspectRatio (both requests positive) the largest size of the source's ratio in the box.
void ComputeResampleSize(int32_t& NewWidth, int32_t& NewHeight, int32_t SrcWidth, int32_t SrcHeight,
                         bool MaintainAspectRatio);
// Nearest-pixel stretch of the whole source into Dest (sized), every format, palette included.
void _PxBmpStretchEx(TPxBitmap* Source, TPxBitmap* Dest);
// Filtered resampling of the whole source into Dest (sized, its format set).
void _ResampleEx(TPxBitmap* Source, TPxBitmap* Dest, TPxBitmap* SourceAlpha, TResampleFilter Filter);
// A px1g source into a px24RGB grey Dest, or a px1g Dest for rfProjectBW and rfProjectWB.
void _Resample1BitEx(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter);
// Filtered resampling of an 8-bit channel.
void ResampleGrayChannel(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter);
// Source into the sized Dest by the filter, the alpha channel following.
void ResampleBitmapTo(TPxBitmap* Source, TPxBitmap* Dest, TResampleFilter Filter);
void ResampleBitmapInPlace(TPxBitmap* Bitmap, TResampleFilter Filter, int32_t NewWidth, int32_t NewHeight);

// A packed DIB (40-byte header, colour table for 1 and 8 bits, rows bottom-up, 4 spare bytes) of
// the pixels x1 <= x < x2, y1 <= y < y2 (0 for x2 or y2: the full width or height); resolutions
// stored as pixels per metre. Formats other than 1-bit, 8-bit and 24-bit go through px24RGB.
// Empty when it cannot be made.
std::vector<uint8_t> _CopyBitmaptoDIBEx(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        int32_t dpix, int32_t dpiy);
// Fills Bitmap from a packed DIB of Size bytes (1 bit as px1g; 4, 8, 16, 24 and 32 bits,
// uncompressed or bit fields, as px24RGB), or from a header and separate pixel bits (PixelsSize
// bytes). False, with Bitmap unchanged, for a DIB that is malformed or does not fit its bytes.
bool DecodeDIBToPxBitmap(const uint8_t* Source, size_t Size, TPxBitmap* Bitmap);
bool DecodeDIBToPxBitmap(const uint8_t* Header, size_t HeaderSize, const uint8_t* Pixels, size_t PixelsSize,
                         TPxBitmap* Bitmap);

// Start-up and shut-down of the processing unit (nothing to keep between them yet).
void PixoProcInitialize();
void PixoProcFinalize();
