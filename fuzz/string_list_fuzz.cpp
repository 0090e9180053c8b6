// Settings and list files are user-editable text: reading any bytes must not fault.
#include <cstddef>
#include <cstdint>

#include "platform/Classes.h"
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput in(Data, Size);
  TStringList l;
  l.LoadFromStream(in);
  const std::string text = l.Text();
  l.SetCommaText(text);
  for (int32_t i = 0; i < l.Count(); ++i) (void)l.Names(i);
  return 0;
}
