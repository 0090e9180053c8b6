// Windows and OS/2 bitmaps (BMP files and bare device-independent bitmaps) between a stream and the
// image container, with the RLE4 and RLE8 run-length coders.
//
// Failures (a stream that is not a bitmap, a size that cannot be allocated, a short write) set the
// progress record's abort flag; nothing is raised.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxMask.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

// Reads the bitmap at the stream position. BlockSize: the bytes that belong to the bitmap (0 or
// less: unknown). Preview fills the parameters only (Bitmap may then be nullptr); loading a
// picture of zero or negative width or height is refused. MissingFileHeader (or Params.IsResource): the stream starts at the info header.
// 32-bit alpha goes to AlphaMask (created when empty; reset when every alpha byte is 0 or every one
// is 255): always where the header gives a bit field for alpha, otherwise (the fourth byte of
// plain 32-bit pixels) unless IgnoreAlpha.
void BMPReadStream(TStream& Stream, TPxBitmap* Bitmap, int32_t BlockSize, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview, bool MissingFileHeader,
                   std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha);

// Whether the first Count bytes of a stream of Size bytes are the info header of a bitmap without
// its file header: a known header size, one plane, a depth and compression a bitmap can have, and
// (uncompressed) the rows within the stream.
bool BMPIsInfoHeader(const uint8_t* Head, int32_t Count, int64_t Size);

// The OS/2 file kinds that share the bitmap's file header under another signature (bitmap arrays
// "BA", icons "IC", colour icons "CI", pointers "PT", colour pointers "CP"), as a name for messages
// ("OS/2 bitmap arrays (BA)"); nullptr when the first Count bytes are none of them (the signature
// followed by the 14-byte file header of a bitmap array's first member, or by an info header size).
const char* BMPOS2Kind(const uint8_t* Head, int32_t Count);

// Writes Bitmap at the stream position in the depth that Params asks (BitsPerSample 1 or 4,
// otherwise 8 for one sample, 32 with an alpha channel, else 24) and leaves the position after it.
// SaveAlpha writes the alpha channel into 32-bit files (255 otherwise).
void BMPWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    bool SaveAlpha);

// RLE decoding of Length bytes into Bitmap, bottom row first (RowOffset = height - 1 for a
// top-down file). The index forms write one palette index byte per pixel (px8p); the colour forms
// write ColorMap colours (ColorMapCount entries; other indexes give black) into px24RGB rows.
// Data that run past their row or the picture, indexes past ColorMapCount, and data that stop
// before the picture's end without an end of bitmap are noted (PxCodecNoteDamaged, ...Truncated).
void BMPDecodeRLE4(TPxBitmap* Bitmap, const uint8_t* Data, int32_t Length, TProgressRec& Progress, int32_t RowOffset);
void BMPDecodeRLE4(TPxBitmap* Bitmap, const uint8_t* Data, int32_t Length, const TRGB* ColorMap,
                   int32_t ColorMapCount, TProgressRec& Progress, int32_t RowOffset);
void BMPDecodeRLE8(TPxBitmap* Bitmap, const uint8_t* Data, int32_t Length, TProgressRec& Progress, int32_t RowOffset);
void BMPDecodeRLE8(TPxBitmap* Bitmap, const uint8_t* Data, int32_t Length, const TRGB* ColorMap,
                   int32_t ColorMapCount, TProgressRec& Progress, int32_t RowOffset);

// One row of palette indexes (one byte per pixel) as RLE, ending with an end of line; Out holds at
// least 10 bytes per pixel. Returns the bytes written.
int32_t BMPEncodeRLE4Row(const uint8_t* Row, int32_t Count, uint8_t* Out);
int32_t BMPEncodeRLE8Row(const uint8_t* Row, int32_t Count, uint8_t* Out);
