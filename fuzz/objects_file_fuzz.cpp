// Feeds arbitrary bytes to the multi-picture container and objects-collection readers: each input
// must be read or refused cleanly (false or a stream error), never crash or over-read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/core/Zarvo_Editor_MultiPicture.h"
#include "editor/core/Zarvo_Editor_ObjectsFile.h"

namespace {

// The readers take a file name: one in-memory file, rewritten for every input.
const std::string& InputFileName() {
  static const std::string name = [] {
    const int fd = ::memfd_create("zl_objects_fuzz", 0);
    if (fd < 0) __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return name;
}

void SetInput(const uint8_t* Data, size_t Size) {
  const int fd = std::stoi(InputFileName().substr(14));
  if (::ftruncate(fd, 0) != 0) __builtin_trap();
  size_t done = 0;
  while (done < Size) {
    const ssize_t n = ::pwrite(fd, Data + done, Size - done, static_cast<off_t>(done));
    if (n <= 0) __builtin_trap();
    done += static_cast<size_t>(n);
  }
}

template <typename THandler>
void ReadWith(THandler& h, bool bOnlyFileThumb) {
  try {
    if (h.ReadFromFile(InputFileName(), bOnlyFileThumb)) {
      for (int32_t i = 0; i < h.PicCount(); ++i) (void)h.GetPicture(i)->bmpstream->Size();
    }
  } catch (const EStreamError&) {
    // Refused as damaged.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  SetInput(Data, Size);
  TZarvoObject_IOFormatHandler objects;
  ReadWith(objects, false);
  TMultiPicsFormatHandler plain;
  ReadWith(plain, false);
  ReadWith(plain, true);
  return 0;
}
