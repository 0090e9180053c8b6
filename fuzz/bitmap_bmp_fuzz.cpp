// The platform bitmap reads BMP files from anywhere: any bytes must load or be refused cleanly.
#include <cstddef>
#include <cstdint>

#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "FuzzReader.h"

namespace {
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TFuzzInput in(Data, Size);
  TBitmap bmp;
  try {
    bmp.LoadFromStream(in);
  } catch (const Exception&) {
    return 0;
  }
  TMemoryStream out;
  bmp.SaveToStream(out);
  return 0;
}
