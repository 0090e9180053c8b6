// What the picture readers' fuzz targets share: the fuzz bytes as a read-only stream, and a run of a
// reader per variant on fresh state (stream, picture, parameters, progress with its abort flag), in
// which a refusal by exception is an acceptable outcome for malformed bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "platform/Classes.h"

class TFuzzInput : public TCustomMemoryStream {
public:
  TFuzzInput(const uint8_t* Data, size_t Size) { SetPointer(const_cast<uint8_t*>(Data), static_cast<int64_t>(Size)); }
  int32_t Write(const void*, int32_t) override { return 0; }
};

// The state one variant's read starts from.
struct TFuzzRead {
  TFuzzRead(const uint8_t* Data, size_t Size) : In(Data, Size) { Progress.Aborting = &Abort; }
  TFuzzInput In;
  TPxBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  std::atomic<bool> Abort{false};
  TProgressRec Progress;
};

// Calls Read(variant, state) for variants 0 .. Variants - 1.
template <typename TRead>
void FuzzReadVariants(const uint8_t* Data, size_t Size, int Variants, const TRead& Read) {
  for (int variant = 0; variant < Variants; ++variant) {
    try {
      TFuzzRead r(Data, Size);
      Read(variant, r);
    } catch (const Exception&) {
    }
  }
}
