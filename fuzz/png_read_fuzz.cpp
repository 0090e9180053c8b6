// Feeds arbitrary bytes to both PNG readers: every input must decode or be refused (the abort
// flag, or an exception of the second reader), never crash or over-read; what decodes is written
// again.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "imaging/core/PxStreams.h"
#include "imaging/io/PxPNG.h"
#include "imaging/io/PxPNGImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TPxMemStream in(const_cast<uint8_t*>(Data), static_cast<int32_t>(Size));
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  // Parameters first: pictures whose header claims more than the fuzzer's memory are skipped.
  PNGReadStream(in, &bitmap, params, progress, true);
  if (aborting || static_cast<int64_t>(params.Width()) * params.Height() > 16'000'000) return 0;
  in.SetPosition(0);
  params.IsNativePixelFormat = Size % 2 == 0;
  // The editor's own reading: colours through the picture's profile.
  params.SetEnableCMS(Size % 2 != 0);
  PNGReadStream(in, &bitmap, params, progress, false);
  if (!bitmap.IsEmpty()) {
    TMemoryStream out;
    std::atomic<bool> wa{false};
    TProgressRec wp;
    wp.Aborting = &wa;
    try {
      PNGWriteStream(out, &bitmap, params, wp, bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr);
    } catch (const Exception&) {
    }
  }
  in.SetPosition(0);
  TPngImage image;
  image.SetForceColor(Size % 3 != 0);
  try {
    image.LoadFromStream(in);
    TBitmap b;
    image.CopyToBmp(b, 0, 0, 0);
  } catch (const Exception&) {
  }
  return 0;
}
