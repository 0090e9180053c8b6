// How the input and output front end reaches the TIFF, GIF, BMP, PCX, DCX, DICOM and PSD codecs: the default LZW coders
// it installs at start-up, and one reader, writer and signature test per format in the shape of
// its format routes. The readers take the front end's choices (alpha handling, parameters only) and
// put a returned transparency mask into the bitmap's alpha channel.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"

// Stores the default TIFF and GIF LZW decoders and encoders in the global settings where none is
// set yet.
void PxInstallDefaultCodecHooks();
// The hooks above, and the TIFF, GIF and BMP routes registered with the format registry (the GIF
// entry then offers reading and writing).
void PxRegisterCodecRoutes();

void BMPFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void BMPFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
void GIFFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void GIFFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
void TIFFFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void TIFFFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
bool TIFFFrontTry(TStream& Stream, int32_t FileType);
void ICOFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void ICOFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
void CURFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void PXMFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void PXMFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
void WBMPFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void WBMPFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
void TGAFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void TGAFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
void PCXFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void PCXFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
void DCXFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void DCXFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
bool DCXFrontTry(TStream& Stream, int32_t FileType);
void DICOMFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
bool DICOMFrontTry(TStream& Stream, int32_t FileType);
void PSDFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress);
void PSDFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
bool PSDFrontTry(TStream& Stream, int32_t FileType);
