// Colour-twist presets are user files: any bytes must load or be refused with a clear error,
// the matrix unchanged on refusal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/filtering/PhotoFilters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TColorTwistMatrix m = ColorTwist_Identity;
  try {
    ColorTwist_Parse(std::string(reinterpret_cast<const char*>(Data), Size), m);
    for (int32_t v : m)
      if (v < -255 || v > 255) __builtin_trap();
  } catch (const EColorTwistFileError&) {
    if (m != ColorTwist_Identity) __builtin_trap();
  }
  return 0;
}
