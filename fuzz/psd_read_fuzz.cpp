// PSD files come from outside: the reader, on any bytes, with layers off and on and in both
// pixel-format modes, must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>

#include "imaging/codecs/PxPSD.h"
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
      params.IsNativePixelFormat = variant == 2;
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      TPxLayerList layers;
      PSDReadStream(in, &bitmap, params, progress, variant != 0, variant == 0 ? nullptr : &layers);
    } catch (const Exception&) {
      // A clear refusal is an acceptable outcome for malformed bytes.
    }
  }
  return 0;
}
