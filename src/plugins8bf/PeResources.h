// Reads the resources of a Windows library (a .8bf plug-in) from its PE resource section without
// loading it: the menu is built without running any plug-in code and without starting Wine. Every
// offset and size read from the file is checked against the file before use; a malformed file
// yields what was read before the fault, or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins8bf/ElfResources.h"

enum : uint16_t { peMachineI386 = 0x014C, peMachineAmd64 = 0x8664 };

struct TPeImage {
  uint16_t Machine = 0;  // peMachineI386, peMachineAmd64, ...
  std::vector<TZl8bfResource> Resources;  // Type: the name ("PIPL") or "#" + the number
};

// False when the bytes are not a PE image; resources that do not fit are left out.
bool Pe_ReadImage(const uint8_t* Image, size_t Size, TPeImage& Out);
bool Pe_ReadFile(const std::string& FileName, TPeImage& Out);
