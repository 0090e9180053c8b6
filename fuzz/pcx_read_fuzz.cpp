// PCX and DCX files come from outside: the readers, on any bytes, for the first and a later page,
// must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>

#include "imaging/codecs/PcxFilter.h"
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
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      if (variant == 0) {
        PCXReadStream(in, &bitmap, params, in.Size(), progress, false);
      } else {
        params.SetDCX_ImageIndex(variant == 1 ? 0 : 3);
        DCXReadStream(in, &bitmap, params, progress, false);
      }
    } catch (const Exception&) {
      // A clear refusal is an acceptable outcome for malformed bytes.
    }
  }
  return 0;
}
