// Pixel-row conversions shared by the codecs and the processing routines.
#pragma once

#include <cstdint>

#include "imaging/core/PxPixelTypes.h"

class TPxQuantizer;

// Converts Width pixels of Source (SourceBits 1, 4, 8, 24 or 32) into Dest (DestBits 1, 4, 8 or
// 24). 1-bit rows hold the leftmost pixel in the most significant bit, 4-bit rows the leftmost in
// the high nibble. Quantizer maps colours to indexes (24 to 4 or 8 bits); Palette (blue, green,
// red entries) maps indexes to colours (1, 4, 8 to 24 bits). Pairs without a conversion leave Dest
// untouched. Conversions into 4 bits combine nibbles with a bitwise or: pass a cleared Dest.
// Returns the destination row length in bytes: (w + 7) div 8, (w + 1) div 2, w or 3w for 1, 4, 8
// and 24 bits, else 0.
int32_t ConvertRowBitDepth(const uint8_t* Source, uint8_t* Dest, int32_t SourceBits, const TPxQuantizer* Quantizer,
                           const TRGB* Palette, int32_t Width, int32_t DestBits);
