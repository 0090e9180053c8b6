// 3 x 3 filter files are user files: any bytes load a filter or nothing, never more.
#include <cstddef>
#include <cstdint>

#include "FuzzInputFile.h"
#include "imaging/processing/PixoProc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzSetInput(Data, Size);
  TGraphFilter f;
  PxLoadGraphFilter(FuzzInputFileName(), f);
  return 0;
}
