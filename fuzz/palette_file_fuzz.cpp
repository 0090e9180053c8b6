// Palette files are user files: any bytes must parse or be refused with a clear error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Classes.h"
#include "editor/core/PaletteFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  try {
    (void)PaletteFile_Parse(std::string(reinterpret_cast<const char*>(Data), Size), "fuzz.zlc");
  } catch (const Exception&) {
  }
  return 0;
}
