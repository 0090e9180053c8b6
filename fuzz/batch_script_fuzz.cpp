// Batch script files are user files: any bytes give a list of names or none, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/BatchScriptFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  const auto names = Batch_ReadScriptLines(Batch_SplitScriptText(bytes));
  int32_t s = 0, e = 0;
  Batch_FindMarkers(s, e, "[START_REG_FILE]", 1, names, "[STOP_REG_FILE]");
  return 0;
}
