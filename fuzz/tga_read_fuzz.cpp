// Targa files come from outside: the signature test and the reader, on any bytes, with and without
// alpha, must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzReader.h"
#include "imaging/codecs/TgaFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzReadVariants(Data, Size, 2, [](int variant, TFuzzRead& r) {
    TGATryStream(r.In);
    std::unique_ptr<TPxMask> mask;
    TGAReadStream(r.In, &r.Bitmap, r.Params, r.Progress, false, mask, variant == 1);
  });
  return 0;
}
