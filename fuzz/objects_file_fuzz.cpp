// Feeds arbitrary bytes to the multi-picture container and objects-collection readers: each input
// must be read or refused cleanly (false or a stream error), never crash or over-read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInputFile.h"

#include "editor/core/Zarvo_Editor_MultiPicture.h"
#include "editor/core/Zarvo_Editor_ObjectsFile.h"

namespace {

template <typename THandler>
void ReadWith(THandler& h, bool bOnlyFileThumb) {
  try {
    if (h.ReadFromFile(FuzzInputFileName(), bOnlyFileThumb)) {
      for (int32_t i = 0; i < h.PicCount(); ++i) (void)h.GetPicture(i)->bmpstream->Size();
    }
  } catch (const EStreamError&) {
    // Refused as damaged.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzSetInput(Data, Size);
  TZarvoObject_IOFormatHandler objects;
  ReadWith(objects, false);
  TMultiPicsFormatHandler plain;
  ReadWith(plain, false);
  ReadWith(plain, true);
  return 0;
}
