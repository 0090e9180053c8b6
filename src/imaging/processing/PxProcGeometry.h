// Geometry routines of the processing component that the image container calls: mirroring,
// rotation, resampling and packed device-independent bitmaps.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxDIB.h"

class TPxMask;
#include "imaging/processing/PxResample.h"
#include "imaging/processing/PxRotate.h"

// A packed DIB (40-byte header, colour table for 1 and 8 bits, rows bottom-up, 4 spare bytes) of
// the pixels x1 <= x < x2, y1 <= y < y2 (0 for x2 or y2: the full width or height); resolutions
// stored as pixels per metre. Formats other than 1-bit, 8-bit and 24-bit go through px24RGB.
// Empty when it cannot be made.
std::vector<uint8_t> _CopyBitmaptoDIBEx(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        int32_t dpix, int32_t dpiy);
// A packed DIB of the selection's bounding box: the box filled with FillValue (as Fill takes it),
// the picture's pixels copied in through the mask. Empty for an empty selection.
std::vector<uint8_t> SelectionToDIB(TPxBitmap* Bitmap, int32_t dpix, int32_t dpiy, double FillValue, TPxMask* mask);
// Fills Bitmap from a packed DIB of Size bytes (1 bit as px1g; 4, 8, 16, 24 and 32 bits,
// uncompressed or bit fields, as px24RGB), or from a header and separate pixel bits (PixelsSize
// bytes). False, with Bitmap unchanged, for a DIB that is malformed or does not fit its bytes.
bool DecodeDIBToPxBitmap(const uint8_t* Source, size_t Size, TPxBitmap* Bitmap);
bool DecodeDIBToPxBitmap(const uint8_t* Header, size_t HeaderSize, const uint8_t* Pixels, size_t PixelsSize,
                         TPxBitmap* Bitmap);
// Draws a packed DIB (DIBSize bytes; its pixels follow the header and colour table, or are Bits
// when given) into Dest at the DIB's size, 1 bit per pixel for a 1-bit DIB and 24 otherwise.
// The DIB's bit count, or 0 (Dest unchanged) for one that is malformed or does not fit its bytes.
int32_t DrawDIBToDibbitmap(const uint8_t* DIB, size_t DIBSize, TPxDibbitmap* Dest, const uint8_t* Bits = nullptr,
                           size_t BitsSize = 0);
