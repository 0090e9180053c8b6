// What another program leaves on the clipboard reaches the paste decoders unchecked: the raw
// container, a PNG file and a BMP file holding a DIB must each decode or be refused cleanly.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/core/PxBitmap.h"
#include "imaging/processing/PxClipboard.h"
#include "platform/Classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TPxBitmap out;
  try {
    PxDecodeClipboardRaw(Data, Size, &out);
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (Size >= 8 && std::memcmp(Data, kPng, 8) == 0) PxDecodeClipboardPNG(Data, Size, &out);
    if (Size >= 2 && Data[0] == 'B' && Data[1] == 'M') PxDecodeClipboardDIB(Data, Size, &out);
  } catch (const Exception&) {
  }
  return 0;
}
