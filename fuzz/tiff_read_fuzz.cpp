// TIFF files come from outside: the reader, on any bytes, for the first and the second page, for
// parameters only and with pixels, must load or refuse without faults, hangs or outsized
// allocations; what it loads must also be writable, and page deletion must survive the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/TiffFilt.h"
#include "platform/Classes.h"

class TFuzzInput : public TCustomMemoryStream {
public:
  TFuzzInput(const uint8_t* Data, size_t Size) { SetPointer(const_cast<uint8_t*>(Data), static_cast<int64_t>(Size)); }
  int32_t Write(const void*, int32_t) override { return 0; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  PxInstallDefaultCodecHooks();
  for (int variant = 0; variant < 3; ++variant) {
    try {
      TFuzzInput in(Data, Size);
      TPxBitmap bitmap;
      TIOParamsVals params(nullptr);
      params.IsNativePixelFormat = variant == 1;
      params.SetTIFF_ImageIndex(variant == 2 ? 1 : 0);
      std::atomic<bool> abort{false};
      TProgressRec progress;
      progress.Aborting = &abort;
      std::unique_ptr<TPxMask> mask;
      int32_t pages = 0;
      TIFFReadStream(&bitmap, in, pages, &params, progress, variant == 2, mask, true, false, false, variant == 2, nullptr);
      if (!abort && !bitmap.IsEmpty() && bitmap.Width() * static_cast<int64_t>(bitmap.Height()) < 65536) {
        TMemoryStream out;
        TIFFWriteStream(out, false, &bitmap, params, progress);
      }
    } catch (const Exception&) {
      // A clear refusal is an acceptable outcome for malformed bytes.
    }
  }
  try {
    TMemoryStream copy;
    if (Size > 0) copy.WriteBuffer(Data, static_cast<int64_t>(Size));
    copy.SetPosition(0);
    TIFFDeletePage(copy, 0);
  } catch (const Exception&) {
  }
  return 0;
}
