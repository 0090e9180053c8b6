// Feeds arbitrary bytes to the JPEG front end: every input must decode or be refused through the
// abort flag, never crash, over-read or throw; what decodes is written again and transformed.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "imaging/core/PxStreams.h"
#include "imaging/io/PxJPEG.h"
#include "imaging/io/PxJpegTransform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TPxMemStream in(const_cast<uint8_t*>(Data), static_cast<int32_t>(Size));
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  // Parameters first: pictures whose header claims more than the fuzzer's memory are skipped.
  JPEGReadStream(in, nullptr, &bitmap, false, -1, true, true, false, true, false, true, progress, &params);
  if (aborting || static_cast<int64_t>(params.Width()) * params.Height() > 16'000'000) return 0;
  in.SetPosition(0);
  params.SetJPEG_Scale(Size % 2 ? ioJPEG_FULLSIZE : ioJPEG_QUARTER);
  params.IsNativePixelFormat = Size % 3 == 0;
  JPEGReadStream(in, nullptr, &bitmap, params.IsNativePixelFormat, -1, true, true, false, true, false, false,
                 progress, &params);
  if (!bitmap.IsEmpty()) {
    TMemoryStream out;
    std::atomic<bool> wa{false};
    TProgressRec wp;
    wp.Aborting = &wa;
    try {
      JPEGWriteStream(out, &bitmap, params, wp);
    } catch (const Exception&) {
    }
  }
  in.SetPosition(0);
  TMemoryStream rotated;
  std::atomic<bool> ta{false};
  TProgressRec tp;
  tp.Aborting = &ta;
  JPEGLosslessTransform(in, rotated, tp, false, TRect{}, 2, false, static_cast<int32_t>(2 + Size % 7));
  in.SetPosition(0);
  JPEGStreamLength(in);
  return 0;
}
