// Web album projects are user files: any bytes must load whole or be refused, leaving the album as
// it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webgallery/WebAlbum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TWebAlbum album;
  const std::string before = album.ProjectText();
  try {
    album.LoadProjectFromText(std::string(reinterpret_cast<const char*>(Data), Size));
    // What was taken writes out and reads back as the same project.
    TWebAlbum again;
    again.LoadProjectFromText(album.ProjectText());
    if (again.ProjectText() != album.ProjectText()) std::abort();
  } catch (const EWebProjectError&) {
    if (album.ProjectText() != before) std::abort();
  }
  return 0;
}
