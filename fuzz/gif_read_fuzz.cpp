// GIF files come from outside: the reader, on any bytes, for the first and a later image and in
// both pixel-format modes, must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/GifFilter.h"
#include "platform/Classes.h"

class TFuzzInput : public TCustomMemoryStream {
public:
  TFuzzInput(const uint8_t* Data, size_t Size) { SetPointer(const_cast<uint8_t*>(Data), static_cast<int64_t>(Size)); }
  int32_t Write(const void*, int32_t) override { return 0; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  PxInstallDefaultCodecHooks();
  for (int variant = 0; variant < 2; ++variant) {
    try {
      TFuzzInput in(Data, Size);
      TPxBitmap bitmap;
      TIOParamsVals params(nullptr);
      params.IsNativePixelFormat = variant == 1;
      params.SetGIF_ImageIndex(variant);
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      std::unique_ptr<TPxMask> mask;
      int32_t count = 0;
      GIFReadStream(in, &bitmap, count, params, progress, false, mask, variant == 1);
    } catch (const Exception&) {
      // A clear refusal is an acceptable outcome for malformed bytes.
    }
  }
  return 0;
}
