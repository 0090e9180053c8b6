// Gradient key files are user files: any bytes must load or be refused with a clear error, and a
// refused file leaves the arrays as they were.
#include <array>
#include <cstddef>
#include <cstdint>

#include "FuzzInputFile.h"
#include "effects/pixlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzSetInput(Data, Size);
  static Tmypix pix;
  std::array<TRGBTriple, 8> colours{};
  std::array<int32_t, 8> first{}, second{};
  int32_t count = -7, header = -7;
  try {
    pix.loadgradient(FuzzInputFileName(), count, header, colours, first, second);
    if (count < 0 || count > 8) __builtin_trap();
  } catch (const Exception&) {
    if (count != -7 || header != -7) __builtin_trap();
  }
  return 0;
}
