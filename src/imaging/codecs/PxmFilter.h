// The portable any-maps PBM, PGM and PPM ("PXM": P1 to P6) and the Wireless Bitmap (WBMP type 0)
// between a stream and the image container.
//
// Failures (a damaged header, a size above the caps, a short write) set the progress record's abort
// flag; nothing is raised. Rasters that end early keep what was read.
#pragma once

#include <string>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

// Whether the stream starts with a PXM header of positive size; the position is kept.
bool PXMTryStream(TStream& Stream);
// Preview fills the parameters only (Bitmap may be nullptr).
void PXMReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview);
// P4 for px1g (or BitsPerSample 1), P5 for one 8-bit sample, P6 with 65535 for 16-bit samples or
// a px48RGB picture, else P6 with 255. PXM_Comments become comment lines.
void PXMWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

void WBMPReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview);
// Writes a 1-bit copy of the picture; the parameters are not consulted.
void WBMPWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
