// PSD files come from outside: the reader, on any bytes, with layers off and on and in both
// pixel-format modes, must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>

#include "FuzzReader.h"
#include "imaging/codecs/PxPSD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzReadVariants(Data, Size, 3, [](int variant, TFuzzRead& r) {
    r.Params.IsNativePixelFormat = variant == 2;
    // The editor's own reading: colours through the document's profile.
    r.Params.SetEnableCMS(variant == 1);
    TPxLayerList layers;
    PSDReadStream(r.In, &r.Bitmap, r.Params, r.Progress, variant != 0, variant == 0 ? nullptr : &layers);
  });
  return 0;
}
