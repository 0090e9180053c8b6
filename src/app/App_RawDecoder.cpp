/*
 * Checks for the plug-in library, loads it, and only then drops the built-in format.
 */
#include "App_RawDecoder.h"

#include <filesystem>

#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxIOPlugins.h"

int32_t App_RegisterRawDecoder() {
  const std::string lib = (std::filesystem::path(PxIOPluginFolder()) / PxRawPluginFileName).string();
  // Without the file no load is attempted.
  if (!std::filesystem::exists(lib)) return 0;
  const int32_t type = LoadIOPluginDLL(lib);
  if (type != 0) RemoveFileFormat(iofmtRAW);
  return type;
}
