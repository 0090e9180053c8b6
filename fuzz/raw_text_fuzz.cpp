// Raw pixel data in text form come from outside: decimal and hexadecimal text, interleaved and
// planar, read into a small fixed bitmap of each pixel format, must fill it or stop without
// faults or hangs. The metafile signature tests run on the same bytes.
#include <cstddef>
#include <cstdint>

#include "imaging/codecs/RawBitmapFilter.h"
#include "platform/Classes.h"
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  {
    TFuzzInput in(Data, Size);
    WMFTryStream(in);
    EMFTryStream(in);
  }
  const TPxPixelFormat formats[] = {px1g, px8g, px16g, px32f, px24RGB, pxCMYK, px48RGB};
  int n = 0;
  for (TPxPixelFormat pf : formats) {
    for (TIOBMPRAWDataFormat df : {dfTextDecimal, dfTextHex}) {
      try {
        TFuzzInput in(Data, Size);
        TPxBitmap bitmap(7, 5, pf);
        TIOParamsVals params(nullptr);
        params.SetBMPRAW_DataFormat(df);
        params.SetBMPRAW_Planes(n++ % 2 ? plPlanar : plInterleaved);
        params.SetBMPRAW_RowAlign(n % 3 == 0 ? 32 : 8);
        params.SetBMPRAW_HeaderSize(Size > 0 ? Data[0] % 8 : 0);
        std::atomic<bool> abort{false};
        TProgressRec progress;
        progress.Aborting = &abort;
        BMPRAWReadStream(in, &bitmap, params, progress);
      } catch (const Exception&) {
        // Hexadecimal text for float samples is refused by design.
      }
    }
  }
  return 0;
}
