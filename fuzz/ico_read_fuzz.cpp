// Icon and cursor files come from outside: both readers, on any bytes, for the first and a later
// entry, as files and as bare resources, must load or refuse without faults, hangs or outsized
// allocations.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzReader.h"
#include "imaging/codecs/IcoFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzReadVariants(Data, Size, 6, [](int variant, TFuzzRead& r) {
    if (variant == 0) {
      ICOTryStream(r.In);
      CURTryStream(r.In);
      ICOGetImageCount(r.In);
    }
    r.Params.IsNativePixelFormat = variant & 1;
    r.Params.SetImageIndex(variant >= 2 ? 1 : 0);
    r.Params.SetIsResource(variant >= 4);
    std::unique_ptr<TPxMask> mask;
    if (variant % 2 == 0)
      ICOReadStream(r.In, &r.Bitmap, r.Params, false, r.Progress, mask, false);
    else
      CURReadStream(r.In, &r.Bitmap, r.Params, false, r.Progress, mask, false);
  });
  return 0;
}
