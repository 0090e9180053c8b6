// The JPEG front end: a JPEG stream into a TPxBitmap and its parameters, and back. Everything
// around the JPEG library: which markers are kept, how colour space, resolution and size reach the
// parameters, scaled decoding, rows into the bitmap, colour management through the embedded ICC
// profile, the EXIF thumbnail mode, the write options and the ICC profile markers.
//
// Failure is reported through the progress record's abort flag. The reader catches library errors
// (only an error in a separate table stream reaches the caller); the writer lets them propagate
// after releasing its structures.
#pragma once

#include <cstdint>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"
#include "imaging/io/PxJPEGLib.h"
#include "platform/Classes.h"

// How many pictures were decoded in bands on several threads since the program started: a large
// picture of one sequential scan, read from a file or memory, whose bands all decoded cleanly.
int64_t PxJpegBandDecodes();

// Reads the JPEG found within the first 150 bytes from the stream's position. TableStream (may be
// nullptr) holds tables stored apart from the image data. MaxRows -1 reads every row. Returns the
// rows stored. A null Bitmap reads the parameters only; Params may be nullptr.
int32_t JPEGReadStream(TStream& Stream, TStream* TableStream, TPxBitmap* Bitmap, bool NativePixelFormat,
                       int32_t MaxRows, bool ReadICC, bool DropAppliedICC, bool InvertCMYK, bool ReadMetadata,
                       bool RawYCbCr, bool ParamsOnly, TProgressRec& Progress, TIOParamsVals* Params);

// Writes Bitmap (converted to 24 bits when it is not) with the options and markers of Params.
void JPEGWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// Replaces the APP2 markers of JPEG_MarkerList by the input profile cut into chunks of at most
// 32,000 bytes behind the 14-byte "ICC_PROFILE" header.
void PxJpegICCToMarkers(TIOParamsVals& Params);

// Loads the input profile from the APP2 profile segments of the stream (from its position, which
// is restored). Segments too short for the header, or whose sequence number is 0 or above their
// count, are skipped; a profile with a missing chunk is not loaded.
void PxJpegReadICC(TStream& Stream, TIOParamsVals& Params);
