// Settings and list files are user-editable text: reading any bytes must not fault.
#include <cstddef>
#include <cstdint>

#include "platform/Classes.h"

class TFuzzInput : public TCustomMemoryStream {
public:
  TFuzzInput(const uint8_t* Data, size_t Size) { SetPointer(const_cast<uint8_t*>(Data), static_cast<int64_t>(Size)); }
  int32_t Write(const void*, int32_t) override { return 0; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput in(Data, Size);
  TStringList l;
  l.LoadFromStream(in);
  const std::string text = l.Text();
  l.SetCommaText(text);
  for (int32_t i = 0; i < l.Count(); ++i) (void)l.Names(i);
  return 0;
}
