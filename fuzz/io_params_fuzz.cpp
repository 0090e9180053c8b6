// Feeds arbitrary bytes to the picture parameters record reader: each input must be read or
// refused with EReadError, never crash or over-read; a record that reads must write and read
// again.
#include <cstddef>
#include <cstdint>

#include "imaging/io/IOParamsVals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  if (Size > 0) in.WriteBuffer(Data, static_cast<int64_t>(Size));
  in.SetPosition(0);
  TIOParamsVals p(nullptr);
  try {
    p.LoadFromStream(in);
  } catch (const EReadError&) {
    return 0;  // refused as damaged
  }
  TMemoryStream out;
  p.SaveToStream(out);
  out.SetPosition(0);
  TIOParamsVals q(nullptr);
  q.LoadFromStream(out);
  return 0;
}
