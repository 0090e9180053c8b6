// Feeds arbitrary bytes to the HD Photo reader: every input must decode or be refused through the
// abort flag, never crash or over-read; what decodes is written again.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "imaging/core/PxStreams.h"
#include "imaging/io/PxHDPhoto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TPxMemStream in(const_cast<uint8_t*>(Data), static_cast<int32_t>(Size));
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParamsVals params(nullptr);
  params.IsNativePixelFormat = (Size & 1) != 0;
  TPxBitmap bitmap;
  HDPReadStream(in, &bitmap, params, false, progress);
  if (!aborting && !bitmap.IsEmpty() && static_cast<int64_t>(bitmap.Width()) * bitmap.Height() < 65536) {
    TMemoryStream out;
    std::atomic<bool> wa{false};
    TProgressRec wp;
    wp.Aborting = &wa;
    HDPWriteStream(out, &bitmap, params, wp);
  }
  return 0;
}
