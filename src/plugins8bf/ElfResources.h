// Reads the resources of a plug-in file from its ELF section ".zl8bf.rsrc" without loading the
// library: the scan must never run a plug-in's code. Every offset and size read from the file is
// checked against the file before use; a malformed file yields no resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TZl8bfResource {
  std::string Type;  // "PIPL", "PIMI", "_8BFM" (the 8-byte field up to its first zero)
  uint32_t Id = 0;
  std::vector<uint8_t> Data;
};

// Finds a section by name in an ELF file image (32 or 64 bit, little-endian). On success Offset
// and Length give its bytes inside the image; false when absent or when the headers are malformed.
bool Elf_FindSection(const uint8_t* Image, size_t Size, const std::string& Name, size_t& Offset, size_t& Length);

// Splits the bytes of a resource section into entries; stops at the first entry that does not fit
// (the entries before it are kept).
std::vector<TZl8bfResource> Zl8bf_ParseResourceSection(const uint8_t* Data, size_t Size);

// Both steps on an image in memory.
std::vector<TZl8bfResource> Zl8bf_ReadResources(const uint8_t* Image, size_t Size);

// Both steps on a file; a file that cannot be read, is larger than the limit or is not an ELF
// file yields no resources.
std::vector<TZl8bfResource> Zl8bf_ReadResourcesFromFile(const std::string& FileName);
