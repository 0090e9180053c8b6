// PCX and DCX files come from outside: the readers, on any bytes, for the first and a later page,
// must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>

#include "FuzzReader.h"
#include "imaging/codecs/PcxFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzReadVariants(Data, Size, 3, [](int variant, TFuzzRead& r) {
    if (variant == 0) {
      PCXReadStream(r.In, &r.Bitmap, r.Params, r.In.Size(), r.Progress, false);
    } else {
      r.Params.SetDCX_ImageIndex(variant == 1 ? 0 : 3);
      DCXReadStream(r.In, &r.Bitmap, r.Params, r.Progress, false);
    }
  });
  return 0;
}
