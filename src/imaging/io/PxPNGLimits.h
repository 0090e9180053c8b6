// Bounds shared by the PNG readers: libpng's own limits on chunk sizes and counts, and a walk over
// the chunk headers that refuses a chunk claiming more bytes than the stream holds, before libpng
// allocates (and zeroes) the length it was told.
#pragma once

#include <png.h>

#include <cstdint>

#include "platform/Classes.h"

// Chunk buffers above this are refused by libpng (profiles and texts stay far below it).
constexpr png_alloc_size_t kPxPNGChunkMallocMax = png_alloc_size_t{32} << 20;

// Sets libpng's chunk size, chunk count and picture size limits on a read structure.
void PxPNGSetReadLimits(png_structp Png);

// Walks the chunks from the stream's position (the first chunk's length field) and returns false
// when a chunk other than image data declares a length past the end of the stream, or any chunk
// declares a length above 2^31 - 1. The position is restored.
bool PxPNGChunksFitStream(TStream& Stream);

// Whether a decoded picture of Width x Height at OutBits per pixel may be allocated for a file of
// RawBits per pixel with DataBytes of compressed data behind the header.
bool PxPNGSizeAllowed(int64_t Width, int64_t Height, int32_t OutBits, int32_t RawBits, int64_t DataBytes);
