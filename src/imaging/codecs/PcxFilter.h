// ZSoft PCX pictures (versions 0..5, run-length coded or not) and the multi-page DCX container
// whose pages are complete PCX pictures listed in a table of offsets. Failures set the progress
// record's abort flag; nothing is raised here.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

// Reads the PCX picture at the stream's position; Length is its byte count from the header on
// (the 256-colour table lies at its end). Preview reads the parameters only.
void PCXReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, int64_t Length, TProgressRec& Progress,
                   bool Preview);
// Writes Bitmap as a PCX of 1, 4, 8 or 24 bits (BitsPerSample x SamplesPerPixel).
void PCXWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// The magic and every page offset inside the stream; the position is restored.
bool DCXTryStream(TStream& Stream);
// The number of pages (0 for a stream that is not DCX); the position is restored.
int32_t DCXGetImageCount(TStream& Stream);
// Reads page DCX_ImageIndex (clamped to the pages present).
void DCXReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview);
// Inserts Bitmap as page DCX_ImageIndex (after the last page when the index is past them) into the
// DCX the stream holds (a one-page DCX for an empty stream) and rewrites the stream. Replace puts
// it in place of that page instead, which must exist.
void DCXWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    bool Replace = false);
