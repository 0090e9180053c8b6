// Bit runs of 1-bit rows (bit 0 of a row is the most significant bit of its first byte) and
// inversion of bytes and pictures. CopyBitRun is with the container (imaging/core/PxProcBasics.h).
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxProcBasics.h"

// CopyBitRun's result, one bit at a time.
void CopyBitsOneByOne(uint8_t* Dest, const uint8_t* Src, int32_t DestBit, int32_t BitCount, int32_t SrcBit);
// Every byte inverted.
void InvertBytes(uint8_t* Buffer, int64_t Length);
// Every row of the picture inverted over its whole length.
void InvertBitmapBits(TPxBitmap* Bitmap);
