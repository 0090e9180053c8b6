// GIF files come from outside: the reader, on any bytes, for the first and a later image and in
// both pixel-format modes, must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzReader.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/GifFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  PxInstallDefaultCodecHooks();
  FuzzReadVariants(Data, Size, 2, [](int variant, TFuzzRead& r) {
    r.Params.IsNativePixelFormat = variant == 1;
    r.Params.SetGIF_ImageIndex(variant);
    std::unique_ptr<TPxMask> mask;
    int32_t count = 0;
    GIFReadStream(r.In, &r.Bitmap, count, r.Params, r.Progress, false, mask, variant == 1);
  });
  return 0;
}
