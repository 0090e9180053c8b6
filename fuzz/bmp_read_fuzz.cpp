// BMP files come from outside: the reader, on any bytes, with and without the file header and in
// both pixel-format modes, must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzReader.h"
#include "imaging/codecs/BmpFilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzReadVariants(Data, Size, 2, [&](int variant, TFuzzRead& r) {
    r.Params.IsNativePixelFormat = variant == 1;
    std::unique_ptr<TPxMask> mask;
    BMPReadStream(r.In, &r.Bitmap, 0, r.Params, r.Progress, false, variant == 1 && Size > 2 && Data[0] != 'B', mask,
                  variant == 1);
    if (!r.Abort && !r.Bitmap.IsEmpty() && r.Bitmap.Width() * static_cast<int64_t>(r.Bitmap.Height()) < 100000) {
      TMemoryStream out;
      BMPWriteStream(out, &r.Bitmap, r.Params, r.Progress, true);
    }
  });
  return 0;
}
