// Image formats added at run time from shared objects speaking the PxX interface (PxXPlugin.h):
// each format of a library becomes a registry format with a file type from 4096 up, read, written
// and tested through the bridges below.
//
// Libraries load only by absolute path from the program's plug-in folder. Every call into a
// format runs under its lock (unless the format says it is safe for concurrent use) and inside a
// catch: an exception from the library sets Aborting instead of passing on.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/PxBitmap.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/PxIOTypes.h"
#include "platform/Classes.h"

// The folder plug-ins load from: "plugins" beside the program unless set.
std::string PxIOPluginFolder();
void SetPxIOPluginFolder(const std::string& Folder);

// The file name of the RAW decoder plug-in; the bridge asks it for embedded thumbnails with "-e".
inline constexpr const char* PxRawPluginFileName = "dcrawlib.so";

// Registers every format of the library; the file type of the last one, or 0 (already loaded,
// not in the plug-in folder, not loadable, an entry point missing).
int32_t LoadIOPluginDLL(const std::string& FileName);
// Removes every plug-in format from the registry and frees the libraries.
void UnloadIOPlugins();
// Whether a library of that file name (folder ignored) is loaded.
bool IsIOPluginLoaded(const std::string& FileName);
int32_t IOPluginCount();

void IOPluginReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                        TProgressRec& Progress);
void IOPluginWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
bool IOPluginTryStream(TStream& Stream, int32_t FileType);
