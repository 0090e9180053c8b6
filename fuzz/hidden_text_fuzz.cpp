// Hidden data is read from pictures of any origin: whatever the lowest bits say, reading stays
// within the picture and what is written reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/core/PxBitmap.h"
#include "imaging/processing/PixoProc.h"
#include "platform/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const int32_t w = 1 + Data[0] % 48, h = 1 + Data[1] % 48;
  TPxBitmap pic(w, h, px24RGB);
  if (pic.IsEmpty()) return 0;
  size_t k = 2;
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(pic.GetScanLine(y));
    for (int32_t i = 0; i < 3 * w; ++i) p[i] = Data[2 + (k++ - 2) % (Size - 2)];
  }
  try {
    auto proc = TPixoProc::CreateFromBitmap(&pic);
    const std::string found = proc->ReadHiddenText();
    const int32_t space = proc->GetHiddenDataSpace();
    if (static_cast<int64_t>(found.size()) > std::max(space, 0)) std::abort();
    const std::string text(reinterpret_cast<const char*>(Data + 2), std::min<size_t>(Size - 2, 64));
    const int32_t written = proc->WriteHiddenText(text);
    if (written > 0 && proc->ReadHiddenText().substr(0, static_cast<size_t>(written)) != text.substr(0, static_cast<size_t>(written)))
      std::abort();
    proc->ClearHiddenText();
  } catch (const Exception&) {
  }
  return 0;
}
