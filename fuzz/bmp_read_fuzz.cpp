// BMP files come from outside: the reader, on any bytes, with and without the file header and in
// both pixel-format modes, must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/codecs/BmpFilt.h"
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
      TPxBitmap bitmap;
      TIOParamsVals params(nullptr);
      params.IsNativePixelFormat = variant == 1;
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      std::unique_ptr<TPxMask> mask;
      BMPReadStream(in, &bitmap, 0, params, progress, false, variant == 1 && Size > 2 && Data[0] != 'B', mask,
                    variant == 1);
      if (!abort && !bitmap.IsEmpty() && bitmap.Width() * static_cast<int64_t>(bitmap.Height()) < 100000) {
        TMemoryStream out;
        BMPWriteStream(out, &bitmap, params, progress, true);
      }
    } catch (const Exception&) {
      // A clear refusal is an acceptable outcome for malformed bytes.
    }
  }
  return 0;
}
