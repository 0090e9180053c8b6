// TIFF files and maker notes come from outside: reading, querying and rewriting any bytes must
// neither fault nor hang.
#include <cstddef>
#include <cstdint>

#include "imaging/core/PxTIFFHandler.h"
#include "platform/Classes.h"
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  try {
    TFuzzInput in(Data, Size);
    TPxTIFFHandler h;
    if (h.ReadStream(in)) {
      for (int32_t p = 0; p < h.GetPagesCount(); ++p)
        for (int32_t t = 0; t < h.GetTagsCount(p); ++t) {
          (void)h.GetValue(p, t, 0);
          (void)h.GetString(p, t);
          (void)h.GetFloat(p, t, 1);
        }
      TMemoryStream out;
      h.WriteStream(out, -1);
      out.SetPosition(0);
      TPxTIFFHandler again;
      again.ReadStream(out);
    }
    // The same bytes as a maker note, in both byte orders.
    for (bool little : {true, false}) {
      TFuzzInput note(Data, Size);
      TPxTagsHandler m;
      m.ReadFromStream(note, static_cast<int32_t>(Size), little);
      std::vector<uint32_t> ar;
      for (int32_t tag : {1, 2, 3, 0x10, 0x100}) {
        (void)m.GetString(tag);
        (void)m.GetIntegerArray(tag, ar);
        (void)m.GetRationalIndexed(tag, 1, 0);
      }
      TMemoryStream out;
      m.WriteToStream(out);
    }
  } catch (const Exception&) {
    // A clear refusal is an acceptable outcome for malformed bytes.
  }
  return 0;
}
