// Feeds arbitrary bytes to the walk over a Canon CIFF heap, of a raw file and of a JPEG's APP0
// segment: nested heaps, texts and embedded JPEG pictures must stay inside their parents and the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/core/PxStreams.h"
#include "imaging/io/PxCameraRAW.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The header is given, so every input reaches the heap walk.
  std::vector<uint8_t> f(14, 0);
  f[0] = 'I';
  f[1] = 'I';
  f[2] = 14;
  std::memcpy(&f[6], "HEAPCCDR", 8);
  if (Size > 0 && (Data[0] & 1)) {
    f[0] = f[1] = 'M';
    f[2] = 0;
    f[5] = 14;
  }
  f.insert(f.end(), Data, Data + Size);
  TPxMemStream in(f.data(), static_cast<int32_t>(f.size()));
  TIOParamsVals params(nullptr);
  CIFFReadEXIF(in, params);
  in.SetPosition(0);
  TPxBitmap b;
  CIFFLoadJpeg(b, in);
  // The same heap as a JPEG's segment holds it (no longer than a segment can be).
  if (f.size() <= 65533) {
    std::memcpy(&f[6], "HEAPJPGM", 8);
    TIOParamsVals segment(nullptr);
    CIFFReadJpegSegment(f.data(), static_cast<int32_t>(f.size()), segment);
  }
  return 0;
}
