// Feeds arbitrary bytes to the JPEG 2000 reader: every input must decode or be refused through the
// abort flag, never crash or over-read; what decodes is written again as a code stream.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "imaging/core/PxStreams.h"
#include "imaging/io/PxJ2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TPxMemStream in(const_cast<uint8_t*>(Data), static_cast<int32_t>(Size));
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  J2KReadStream(in, &bitmap, params, true, progress);
  if (aborting || static_cast<int64_t>(params.Width()) * params.Height() > 4'000'000) return 0;
  in.SetPosition(0);
  J2KReadStream(in, &bitmap, params, false, progress);
  if (!aborting && !bitmap.IsEmpty() && static_cast<int64_t>(bitmap.Width()) * bitmap.Height() < 65536) {
    TMemoryStream out;
    std::atomic<bool> wa{false};
    TProgressRec wp;
    wp.Aborting = &wa;
    J2KWriteStream(out, &bitmap, params, static_cast<int32_t>(Size % 2), wp);
  }
  return 0;
}
