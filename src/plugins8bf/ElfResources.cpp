/*
 * Turns a plug-in file into a list of resources by walking bytes only. The file path goes through
 * three steps: the whole file is read into memory, the section headers are searched for the
 * resource section by name, and that section's bytes are cut into entries. The steps share no
 * state, so each can be called alone on a buffer the caller owns. The entries copy their data, so
 * they stay valid after the file image is gone. Bounds tests go through one helper written so that
 * large offsets from the file cannot wrap around.
 */
#include "plugins8bf/ElfResources.h"

#include <algorithm>
#include <cstring>
#include <fstream>

// The section the Linux test plug-ins keep their resources in.
#define ZL_RSRC_SECTION ".zl8bf.rsrc"

namespace {

// Plug-in files larger than this are not read whole for their resources.
constexpr uint64_t kMaxPluginFileSize = 512ull << 20;

// The number is put together from single bytes, so the pointer needs no alignment and the byte
// order of the running machine does not matter.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// Subtracts instead of adding Offset and Length, whose sum could wrap past 64 bits. With Size 100,
// Offset 90 and Length 10 fit, and Length 11 does not.
bool Fits(uint64_t Offset, uint64_t Length, uint64_t Size) { return Offset <= Size && Length <= Size - Offset; }

struct SectionHeader {
  uint32_t Name = 0;
  uint32_t Type = 0;
  uint64_t Offset = 0;
  uint64_t Size = 0;
};

}  // namespace

bool Elf_FindSection(const uint8_t* Image, size_t Size, const std::string& Name, size_t& Offset, size_t& Length) {
  Offset = 0;
  Length = 0;
  // 52 bytes is the length of a 32-bit ELF header; the longer 64-bit header of 64 bytes is tested
  // once the class byte is known.
  if (Image == nullptr || Size < 52 || std::memcmp(Image, "\x7f" "ELF", 4) != 0) return false;
  const bool is64 = Image[4] == 2;
  if ((Image[4] != 1 && !is64) || Image[5] != 1) return false;  // little-endian only
  if (is64 && Size < 64) return false;
  const uint64_t shoff = is64 ? Le64(Image + 0x28) : Le32(Image + 0x20);
  const uint16_t shentsize = Le16(Image + (is64 ? 0x3A : 0x2E));
  uint64_t shnum = Le16(Image + (is64 ? 0x3C : 0x30));
  uint32_t shstrndx = Le16(Image + (is64 ? 0x3E : 0x32));
  // Entries may be longer than the standard size but not shorter: the file's own size is the step
  // between headers, while only the standard fields are read.
  const uint16_t minEntry = is64 ? 64 : 40;
  if (shoff == 0 || shentsize < minEntry) return false;
  auto readHeader = [&](uint64_t index, SectionHeader& h) {
    const uint64_t at = shoff + index * shentsize;
    if (index > Size || !Fits(at, minEntry, Size)) return false;
    const uint8_t* p = Image + at;
    h.Name = Le32(p);
    h.Type = Le32(p + 4);
    h.Offset = is64 ? Le64(p + 0x18) : Le32(p + 0x10);
    h.Size = is64 ? Le64(p + 0x20) : Le32(p + 0x14);
    return true;
  };
  SectionHeader first;
  if (!readHeader(0, first)) return false;
  // Extended numbering: the real count and string-table index live in section 0.
  if (shnum == 0) shnum = first.Size;
  // Section 0 was read successfully just above, so this field of it lies inside the image.
  if (shstrndx == 0xFFFF) shstrndx = static_cast<uint32_t>(Le32(Image + shoff + (is64 ? 0x2C : 0x18)));
  // The count is compared by division first, so the product in the second test cannot overflow.
  if (shnum > Size / shentsize || !Fits(shoff, shnum * shentsize, Size)) return false;
  SectionHeader strtab;
  if (shstrndx >= shnum || !readHeader(shstrndx, strtab) || !Fits(strtab.Offset, strtab.Size, Size)) return false;
  constexpr uint32_t SHT_NOBITS = 8;
  // Section 0 is the reserved null entry and never matches a name.
  for (uint64_t i = 1; i < shnum; ++i) {
    SectionHeader h;
    if (!readHeader(i, h)) return false;
    if (h.Name >= strtab.Size) continue;
    const char* s = reinterpret_cast<const char*>(Image + strtab.Offset + h.Name);
    const size_t room = static_cast<size_t>(strtab.Size - h.Name);
    // The name needs room for its terminating zero inside the string table, and that zero must
    // follow at once: a longer name that merely starts the same is no match.
    if (Name.size() >= room || std::memcmp(s, Name.data(), Name.size()) != 0 || s[Name.size()] != '\0') continue;
    // A section without file contents has no bytes to return, whatever its size field says.
    if (h.Type == SHT_NOBITS || !Fits(h.Offset, h.Size, Size)) return false;
    Offset = static_cast<size_t>(h.Offset);
    Length = static_cast<size_t>(h.Size);
    return true;
  }
  return false;
}

std::vector<TZl8bfResource> Zl8bf_ParseResourceSection(const uint8_t* Data, size_t Size) {
  std::vector<TZl8bfResource> result;
  size_t pos = 0;
  // The loop keeps pos at or below Size, so the subtraction cannot wrap. An entry header takes 16
  // bytes: 8 of type, 4 of id and 4 of data length.
  while (Size - pos >= 16) {
    const uint8_t* p = Data + pos;
    TZl8bfResource r;
    size_t typeLen = 0;
    while (typeLen < 8 && p[typeLen] != 0) ++typeLen;
    r.Type.assign(reinterpret_cast<const char*>(p), typeLen);
    r.Id = Le32(p + 8);
    const uint64_t dataSize = Le32(p + 12);
    // Rounds up to a multiple of four: 5 data bytes give 8, so the next entry starts 24 bytes
    // after this one.
    const uint64_t padded = (dataSize + 3) & ~uint64_t{3};
    if (dataSize > Size - pos - 16) break;
    r.Data.assign(p + 16, p + 16 + dataSize);
    result.push_back(std::move(r));
    // The last entry may lack its padding.
    pos += 16 + static_cast<size_t>(std::min<uint64_t>(padded, Size - pos - 16));
  }
  return result;
}

std::vector<TZl8bfResource> Zl8bf_ReadResources(const uint8_t* Image, size_t Size) {
  size_t offset = 0, length = 0;
  if (!Elf_FindSection(Image, Size, ZL_RSRC_SECTION, offset, length)) return {};
  return Zl8bf_ParseResourceSection(Image + offset, length);
}

std::vector<TZl8bfResource> Zl8bf_ReadResourcesFromFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed position query gives -1 and is turned away here together with an empty file.
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxPluginFileSize) return {};
  in.seekg(0);
  std::vector<uint8_t> image(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(image.data()), size)) return {};
  return Zl8bf_ReadResources(image.data(), image.size());
}
