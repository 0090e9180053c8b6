// PNG files into the image container and back, through libpng: which transformations are asked
// for, which pixel format is produced or accepted, how the chunks map onto the picture parameters,
// how transparency travels, and progress and aborting.
//
// libpng reports errors by jumping (longjmp) back to the call that entered it; every libpng call
// here runs in a small guarded step whose frame holds nothing with a destructor, so no C++ object
// is skipped and no exception ever crosses libpng's frames.
#pragma once

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"
#include "imaging/io/PxSignatureTests.h"  // PNGTryStream
#include "platform/Classes.h"

// Reads one PNG from the stream's position. With Preview (or a null Bitmap) only the parameters are
// filled and the bitmap is left alone. Never raises: every failure sets Progress.Aborting; rows
// decoded before a failure stay in the bitmap.
void PNGReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview);

// Writes Bitmap as one PNG at the stream's position. AlphaMask is the picture's alpha channel (an
// 8-bit picture of the same size, 255 = opaque) or nullptr. May set IOParams.BitsPerSample to 8.
// A libpng error raises EInvalidGraphic "Error on creating PNG"; a short write sets
// Progress.Aborting and skips the remaining rows.
void PNGWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    TPxBitmap* AlphaMask);
