// PBM, PGM, PPM and WBMP files come from outside: the signature test and both readers, on any
// bytes and in both pixel-format modes, must load or refuse without faults, hangs or outsized
// allocations.
#include <cstddef>
#include <cstdint>

#include "FuzzReader.h"
#include "imaging/codecs/PxmFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzReadVariants(Data, Size, 3, [](int variant, TFuzzRead& r) {
    r.Params.IsNativePixelFormat = variant == 1;
    if (variant < 2) {
      PXMTryStream(r.In);
      PXMReadStream(r.In, &r.Bitmap, r.Params, r.Progress, false);
    } else {
      WBMPReadStream(r.In, &r.Bitmap, r.Params, r.Progress, false);
    }
  });
  return 0;
}
