// Targa files come from outside: the signature test and the reader, on any bytes, with and without
// alpha, must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/codecs/TgaFilter.h"
#include "platform/Classes.h"

class TFuzzInput : public TCustomMemoryStream {
public:
  TFuzzInput(const uint8_t* Data, size_t Size) { SetPointer(const_cast<uint8_t*>(Data), static_cast<int64_t>(Size)); }
  int32_t Write(const void*, int32_t) override { return 0; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (int variant = 0; variant < 2; ++variant) {
    try {
      TFuzzInput in(Data, Size);
      TGATryStream(in);
      TPxBitmap bitmap;
      TIOParamsVals params(nullptr);
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      std::unique_ptr<TPxMask> mask;
      TGAReadStream(in, &bitmap, params, progress, false, mask, variant == 1);
    } catch (const Exception&) {
    }
  }
  return 0;
}
