// Feeds arbitrary bytes to the project-file reader: each input must be read whole or refused
// cleanly (false or a stream error, the project unchanged), never crash or over-read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInputFile.h"

#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_ProjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzSetInput(Data, Size);
  // A project that is not current: pixels stay in memory, no working files are written.
  TZarvo_Project project;
  TZarvo_Output output;
  project.SetOutput(&output);
  TMultiPicsFormat_ZarvoProject handler(&project);
  try {
    handler.ReadFromFile(FuzzInputFileName(), false, true);
  } catch (const EStreamError&) {
    // Refused as damaged.
  }
  handler.ReadFromFile(FuzzInputFileName(), true, true);
  if (project.IsStreaming()) __builtin_trap();
  project.SetOutput(nullptr);
  return 0;
}
