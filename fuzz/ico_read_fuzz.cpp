// Icon and cursor files come from outside: both readers, on any bytes, for the first and a later
// entry, as files and as bare resources, must load or refuse without faults, hangs or outsized
// allocations.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/codecs/IcoFilter.h"
#include "platform/Classes.h"

class TFuzzInput : public TCustomMemoryStream {
public:
  TFuzzInput(const uint8_t* Data, size_t Size) { SetPointer(const_cast<uint8_t*>(Data), static_cast<int64_t>(Size)); }
  int32_t Write(const void*, int32_t) override { return 0; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  for (int variant = 0; variant < 6; ++variant) {
    try {
      TFuzzInput in(Data, Size);
      if (variant == 0) {
        ICOTryStream(in);
        CURTryStream(in);
        ICOGetImageCount(in);
      }
      TPxBitmap bitmap;
      TIOParamsVals params(nullptr);
      params.IsNativePixelFormat = variant & 1;
      params.SetImageIndex(variant >= 2 ? 1 : 0);
      params.SetIsResource(variant >= 4);
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      std::unique_ptr<TPxMask> mask;
      if (variant % 2 == 0)
        ICOReadStream(in, &bitmap, params, false, progress, mask, false);
      else
        CURReadStream(in, &bitmap, params, false, progress, mask, false);
    } catch (const Exception&) {
      // A clear refusal ("Unsupported pixel format") is an acceptable outcome.
    }
  }
  return 0;
}
