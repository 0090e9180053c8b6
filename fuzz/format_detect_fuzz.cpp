// Feeds arbitrary bytes to the format detection: every probe must answer without reading past the
// data, and the stream must be left where it was; the signatures of the kinds no reader reads are
// read within the bytes given.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imaging/io/PxFileFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  PxUnreadPictureKind(Data, static_cast<int32_t>(std::min<size_t>(Size, 1 << 20)));
  TMemoryStream ms;
  if (Size > 0) ms.WriteBuffer(Data, static_cast<int64_t>(Size));
  for (int64_t at : {int64_t{0}, static_cast<int64_t>(Size / 2)}) {
    ms.SetPosition(at);
    DetectStreamFormat(ms);
    if (ms.Position() != at) __builtin_trap();
  }
  return 0;
}
