// Raw pixel data: headerless dumps of a picture's samples laid out by the BMPRAW_ parameters
// (leading bytes, row alignment, planar or interleaved, channel order, binary or text numbers),
// the picture's size and pixel format being those of the bitmap itself. Also the signature tests
// that recognise Windows metafiles and enhanced metafiles (which this program cannot draw).
#pragma once

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

// Fills the already allocated bitmap from the stream; short data leave the rest as it was, text
// that runs out gives 0 samples. Row alignment pads binary rows only: text rows are their
// numbers, written without padding and read whatever lies between the numbers. A row alignment that is no multiple of 8 bits sets the abort flag;
// hexadecimal text for a px32f picture raises "Format unsupported".
void BMPRAWReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
// Writes the bitmap; a short write sets the abort flag.
void BMPRAWWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// Enhanced metafile: record type 1 and " EMF" at offset 40. Windows metafile: a standard header
// (type 1, 9 words, no parameters) at the start or behind the 22-byte placeable header. Both keep
// the stream position and never raise.
bool EMFTryStream(TStream& Stream);
bool WMFTryStream(TStream& Stream);
