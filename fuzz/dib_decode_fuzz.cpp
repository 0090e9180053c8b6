// Device-independent bitmaps and video frames arrive from the clipboard and from capture drivers
// of other programs: every header, table and plane must decode or be refused cleanly. The first
// byte picks the form: a packed DIB (a BMP file's header skipped), a header with separate pixels,
// or a YUV frame whose FOURCC comes from the table of known ones.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/processing/PxDIBConvert.h"
#include "imaging/processing/PxProcGeometry.h"
#include "platform/Classes.h"

namespace {
const char* const kCodes[] = {"I420", "IYUV", "YV12", "YVU9", "YUY2", "YUNV", "YVYU", "UYVY",
                              "UYNV", "cyuv", "Y211", "IYU1", "IYU2", "Y41P", "CLJR"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const uint8_t mode = Data[0] % 3;
  ++Data;
  --Size;
  if (Size >= 14 && Data[0] == 'B' && Data[1] == 'M') {
    Data += 14;
    Size -= 14;
  }
  if (Size == 0) return 0;
  TPxBitmap out;
  try {
    if (mode == 0) {
      DecodeDIBToPxBitmap(Data, Size, &out);
    } else if (mode == 1) {
      const size_t split = Size < 40 ? Size : 40 + (Data[Size - 1] % 64) * 4;
      const size_t head = split < Size ? split : Size;
      std::vector<uint8_t> pixels(Data + head, Data + Size);
      DecodeDIBToPxBitmap(Data, head, pixels.empty() ? nullptr : pixels.data(), pixels.size(), &out);
      std::vector<uint8_t> copy(Data, Data + Size);
      GammaCorrectDIB(copy.data(), copy.size(), 1.0 + Data[0] % 4);
    } else if (Size >= 3) {
      // A small frame: width and height from two bytes, the rest its pixels.
      const char* code = kCodes[Data[0] % (sizeof kCodes / sizeof kCodes[0])];
      const int32_t w = 1 + Data[1] % 64;
      const int32_t h = (Data[2] & 0x80) ? -(1 + Data[2] % 64) : 1 + Data[2] % 64;
      uint8_t header[40] = {};
      header[0] = 40;
      std::memcpy(header + 4, &w, 4);
      std::memcpy(header + 8, &h, 4);
      header[12] = 1;
      header[14] = 16;
      std::memcpy(header + 16, code, 4);
      std::vector<uint8_t> pixels(Data + 3, Data + Size);
      DecodeDIBToPxBitmap(header, sizeof header, pixels.data(), pixels.size(), &out);
    }
  } catch (const Exception&) {
  }
  return 0;
}
