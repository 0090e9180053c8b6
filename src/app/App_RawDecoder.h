// The camera RAW decoder plug-in taking over RAW files at start-up.
#pragma once

#include <cstdint>

// Loads "dcrawlib.so" from the program's plug-in folder in place of the built-in RAW format (20),
// which is removed only once the plug-in is registered: without the plug-in RAW files still open
// through the built-in reader. Returns the plug-in's file type, or 0.
int32_t App_RegisterRawDecoder();
