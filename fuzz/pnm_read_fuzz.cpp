// PBM, PGM, PPM and WBMP files come from outside: the signature test and both readers, on any
// bytes and in both pixel-format modes, must load or refuse without faults, hangs or outsized
// allocations.
#include <cstddef>
#include <cstdint>

#include "imaging/codecs/PxmFilter.h"
#include "platform/Classes.h"

class TFuzzInput : public TCustomMemoryStream {
public:
  TFuzzInput(const uint8_t* Data, size_t Size) { SetPointer(const_cast<uint8_t*>(Data), static_cast<int64_t>(Size)); }
  int32_t Write(const void*, int32_t) override { return 0; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (int variant = 0; variant < 3; ++variant) {
    try {
      TFuzzInput in(Data, Size);
      TPxBitmap bitmap;
      TIOParamsVals params(nullptr);
      params.IsNativePixelFormat = variant == 1;
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      if (variant < 2) {
        PXMTryStream(in);
        PXMReadStream(in, &bitmap, params, progress, false);
      } else {
        WBMPReadStream(in, &bitmap, params, progress, false);
      }
    } catch (const Exception&) {
    }
  }
  return 0;
}
