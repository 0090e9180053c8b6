// The picture of an image annotation: a packed device-independent bitmap (information header,
// colour table, rows) in the annotation block, a container in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TPxBitmap;

// A px24RGB container from a packed DIB of 1, 4, 8, 24 or 32 bits without compression; nullptr
// for anything else, or for sizes and tables that do not fit the block.
std::unique_ptr<TPxBitmap> PxAnnotDecodeDIB(const uint8_t* Data, int64_t Size);
// The picture as a packed 24-bit DIB at the given resolution; empty for an empty picture.
std::vector<uint8_t> PxAnnotEncodeDIB(TPxBitmap* Image, int32_t DotsPerInch);
std::unique_ptr<TPxBitmap> PxAnnotCopyImage(TPxBitmap* Image);
