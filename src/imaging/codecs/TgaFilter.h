// Truevision Targa (TGA): uncompressed and run-length encoded colour-mapped, true-colour and grey
// pictures, with the version 2.0 extension area (author, job name, date, key colour, pixel aspect
// ratio, gamma) and footer.
//
// Failures (an unsupported header, a size above the cap or beyond the data, a short write) set the
// progress record's abort flag; nothing is raised.
#pragma once

#include <memory>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxMask.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

// Whether the stream starts with a Targa header of a known type and depth; the position is kept.
bool TGATryStream(TStream& Stream);
// Preview fills the parameters only. Alpha (32-bit pixels or colour map entries) goes to
// AlphaMask unless IgnoreAlpha; a mask without any value above 0 is dropped.
void TGAReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview,
                   std::unique_ptr<TPxMask>& AlphaMask, bool IgnoreAlpha);
// Writes a px24RGB or px1g picture at the depth the parameters ask (1, 4 or 8 bits for one
// sample, else 24 bits, or 32 bits when AlphaMask is given).
void TGAWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    TPxMask* AlphaMask);
