// Feeds arbitrary bytes to the camera RAW reader (LibRaw's stages and our output stage, the same
// engine the RAW decoder plug-in runs): every input decodes or is refused, never crashes.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "imaging/core/PxStreams.h"
#include "imaging/io/PxCameraRAW.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TPxMemStream in(const_cast<uint8_t*>(Data), static_cast<int32_t>(Size));
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  CameraRAWReadStream(in, &bitmap, params, true, progress);
  // Pictures the fuzzer's memory cannot hold are not decoded.
  if (aborting || static_cast<int64_t>(params.Width()) * params.Height() > 4'000'000) return 0;
  in.SetPosition(0);
  params.SetRAW_HalfSize(Size % 2 == 0);
  params.IsNativePixelFormat = Size % 3 == 0;
  CameraRAWReadStream(in, &bitmap, params, false, progress);
  return 0;
}
