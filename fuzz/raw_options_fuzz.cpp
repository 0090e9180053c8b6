// Feeds arbitrary texts to the RAW option-text parser: it accepts or refuses, never reads past
// the text, and what it accepts is within the decoder's ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/io/PxRawEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  TPxRawOptions o;
  std::string why;
  if (PxRawParseOptionText(text, o, &why)) {
    if (o.Highlight < 0 || o.Highlight > 9 || o.AberRed < 0.5 || o.AberRed > 2 || o.AberBlue < 0.5 || o.AberBlue > 2)
      std::abort();
  }
  return 0;
}
