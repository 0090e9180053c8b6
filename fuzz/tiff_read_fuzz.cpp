// TIFF files come from outside: the reader, on any bytes, for the first and the second page, for
// parameters only and with pixels, must load or refuse without faults, hangs or outsized
// allocations; what it loads must also be writable, and page deletion must survive the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzReader.h"
#include "imaging/codecs/CodecRoutes.h"
#include "imaging/codecs/TiffFilt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  PxInstallDefaultCodecHooks();
  FuzzReadVariants(Data, Size, 3, [](int variant, TFuzzRead& r) {
    r.Params.IsNativePixelFormat = variant == 1;
    // The editor's own reading: colours through the page's profile.
    r.Params.SetEnableCMS(variant == 0);
    r.Params.SetTIFF_ImageIndex(variant == 2 ? 1 : 0);
    std::unique_ptr<TPxMask> mask;
    int32_t pages = 0;
    TIFFReadStream(&r.Bitmap, r.In, pages, &r.Params, r.Progress, variant == 2, mask, true, false, false, variant == 2,
                   nullptr);
    if (!r.Abort && !r.Bitmap.IsEmpty() && r.Bitmap.Width() * static_cast<int64_t>(r.Bitmap.Height()) < 65536) {
      TMemoryStream out;
      TIFFWriteStream(out, false, &r.Bitmap, r.Params, r.Progress);
    }
  });
  try {
    TMemoryStream copy;
    if (Size > 0) copy.WriteBuffer(Data, static_cast<int64_t>(Size));
    copy.SetPosition(0);
    TIFFDeletePage(copy, 0);
  } catch (const Exception&) {
  }
  return 0;
}
