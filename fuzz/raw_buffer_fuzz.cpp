// Raw picture containers come back from the clipboard and from other programs: any bytes after
// the signature must load or be refused cleanly, from a buffer and from a stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "platform/Classes.h"
#include "FuzzReader.h"

namespace {
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The signature is given, so the fuzzer spends its time on the fields behind it.
  std::vector<uint8_t> raw(12 + Size);
  std::memcpy(raw.data(), "TPXBITMAPRAW", 12);
  if (Size > 0) std::memcpy(raw.data() + 12, Data, Size);
  TPxBitmap fromBuffer;
  try {
    if (fromBuffer.LoadRAWFromBufferOrStream(raw.data(), static_cast<int64_t>(raw.size()), nullptr)) {
      std::vector<uint8_t> again(static_cast<size_t>(fromBuffer.CalcRAWSize()));
      fromBuffer.SaveRAWToBufferOrStream(again.data(), nullptr, false);
    }
  } catch (const Exception&) {
  }
  TFuzzInput in(raw.data(), raw.size());
  TPxBitmap fromStream;
  try {
    fromStream.LoadRAWFromBufferOrStream(nullptr, 0, &in);
  } catch (const Exception&) {
  }
  return 0;
}
