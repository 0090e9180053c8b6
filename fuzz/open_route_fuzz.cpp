// The editor's open route as a whole, fed one file: the extension (from the first byte) picks the
// route as File > Open does, a four-channel picture loads with its alpha, any other through the
// format detection into 24 bits. Every input opens or is refused, never crashes or over-reads.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "editor/core/Zarvo_Editor_IO.h"
#include "imaging/io/PxFormatEntries.h"
#include "platform/Graphics.h"

namespace {

// A file of the process's own in the shared-memory folder, named with the extension asked for.
std::string InputFile(const char* Ext, const uint8_t* Data, size_t Size) {
  const std::string name = "/dev/shm/zl_open_route_" + std::to_string(::getpid()) + "." + Ext;
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    if (Size > 0) std::fwrite(Data, 1, Size, f);
    std::fclose(f);
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool started = [] {
    PxIOModuleStartup();
    return true;
  }();
  (void)started;
  if (Size < 1) return 0;
  static const char* const kExt[] = {"bmp", "png", "jpg", "tif", "gif", "ico", "pcx", "tga"};
  const std::string file = InputFile(kExt[Data[0] % 8], Data + 1, Size - 1);
  try {
    TBitmap picture;
    if (IO_IsAlphaPicture(file)) {
      if (!IO_LoadBitmap32(picture, file)) IO_LoadPicturePx(picture, file);
    } else {
      int32_t dpi = 0;
      IO_LoadPictureFrame(picture, file, dpi, "", 0);
    }
  } catch (const Exception&) {
  }
  std::remove(file.c_str());
  return 0;
}
