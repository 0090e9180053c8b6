// DICOM files come from outside: the reader, on any bytes, for the first and a later frame and in
// both grey mappings, must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>

#include "FuzzReader.h"
#include "imaging/codecs/PxDICOM.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzReadVariants(Data, Size, 2, [](int variant, TFuzzRead& r) {
    r.Params.SetDICOM_Range(variant == 0 ? pxdrAdjust : pxdrSetBlackWhite);
    r.Params.SetImageIndex(variant * 2);
    DICOMReadStream(r.In, r.Params, &r.Bitmap, r.Progress, false);
  });
  return 0;
}
