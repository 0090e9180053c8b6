// The lossless JPEG decoder of DICOM frames, alone: on any bytes it decodes or refuses without
// faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>

#include "imaging/codecs/PxDICOM.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TPxLosslessJPEGImage img;
  DICOMDecodeLosslessJPEG(Data, Size, img);
  return 0;
}
