// DICOM files (PS3.10): every data element into the parameters' tag list, and one frame of the
// pixel data (native, RLE, lossless JPEG; baseline JPEG through the JPEG front end) into the image
// container as grey through rescale and window, or as colour. There is no writer. Damaged data
// sets the progress record's abort flag; compressions this program cannot decode (12-bit JPEG,
// JPEG 2000, MPEG) raise EPxDICOMError with a message that names them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"

class EPxDICOMError : public Exception {
  using Exception::Exception;
};

// "DICM" at offset 128; the position is restored.
bool DICOMTryStream(TStream& Stream);
// Reads the parameters and tags and, unless Preview or Bitmap is null, frame ImageIndex.
void DICOMReadStream(TStream& Stream, TIOParamsVals& Params, TPxBitmap* Bitmap, TProgressRec& Progress, bool Preview);
// The number of frames of a file; 0 when it cannot be read.
int32_t DICOMGetFileImageCount(const std::string& FileName);

// The lossless JPEG decoder (process 14). Data holds a whole JPEG stream; Out receives Lines rows
// of SamplesPerLine x Components samples, bytes for precision 8 and 16-bit words otherwise, first
// row first. False for a stream it cannot decode.
struct TPxLosslessJPEGImage {
  int32_t Precision = 0, Lines = 0, SamplesPerLine = 0, Components = 0;
  std::vector<uint8_t> Bytes;    // precision 8
  std::vector<uint16_t> Words;   // other precisions
};
bool DICOMDecodeLosslessJPEG(const uint8_t* Data, size_t Size, TPxLosslessJPEGImage& Out);
