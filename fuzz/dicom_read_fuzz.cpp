// DICOM files come from outside: the reader, on any bytes, for the first and a later frame and in
// both grey mappings, must load or refuse without faults, hangs or outsized allocations.
#include <cstddef>
#include <cstdint>

#include "imaging/codecs/PxDICOM.h"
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
      params.SetDICOM_Range(variant == 0 ? pxdrAdjust : pxdrSetBlackWhite);
      params.SetImageIndex(variant * 2);
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      DICOMReadStream(in, params, &bitmap, progress, false);
    } catch (const Exception&) {
      // A clear refusal (compressions we do not decode) is an acceptable outcome.
    }
  }
  return 0;
}
